#pragma once

// The small borderless window shown while the main window is prepared: logo, name, a status
// line with animated dots and a sliding bar. Plain widgets and plain geometry only, so it
// shows before anything heavier is set up.

#include <filesystem>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/resources.h"

class QEventLoop;
class QLabel;

namespace zek {

class SplashBar;

class SplashScreen {
 public:
  static constexpr int WIDTH = 520;
  static constexpr int HEIGHT = 340;
  static constexpr int ON_TOP_MS = 600;
  static constexpr int BAR_MS = 20;
  static constexpr int DOTS_MS = 350;
  static constexpr int LOGO_HEIGHT = 120;

  // Needs the application object. Shows itself and processes one turn of events before
  // returning, so it is on screen at once. `logo` is the white logo image.
  explicit SplashScreen(const std::filesystem::path& logo = white_logo_path());
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  void set_status(const QString& text);
  // Keeps the splash alive for `seconds`, processing its events as they come.
  void pump(double seconds);
  // Idempotent: stops both animations and closes the window.
  void destroy();

  bool destroyed() const { return destroyed_; }
  bool has_logo() const { return has_logo_; }
  QString status_line() const;
  int bar_position() const;
  QWidget* window() const { return window_; }

 private:
  void step_bar();
  void step_dots();
  void render_status();

  QPointer<QWidget> window_;
  QPointer<QLabel> status_label_;
  QPointer<SplashBar> bar_;
  QTimer bar_timer_;
  QTimer dots_timer_;
  QTimer on_top_timer_;
  QString status_ = "Starting up";
  int dots_ = 0;
  QEventLoop* pump_loop_ = nullptr;
  bool destroyed_ = false;
  bool has_logo_ = false;
};

}  // namespace zek
