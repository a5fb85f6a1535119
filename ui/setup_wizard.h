#pragma once

// Router recognition setup: the overlay laid over the main window with its three screens
// (the intro with the Race Studio 3 check, the live survey with the found dashes as tickable
// rows, and the page that explains why nothing was found), and the threads behind it.
//
// Threads. The Race Studio 3 check, the survey and the name fetches run on threads kept in
// SetupThreads (joined when the window closes). They never touch a widget: every result is
// posted to the window thread, which drops it when its run was cancelled (the overlay was
// torn down) or the wizard now open belongs to another run. The found devices, the ticks
// and the names are the window thread's alone.
//
// A theme switch rebuilds the window's frame but not this overlay (it hangs on the root
// window): `render` draws the current screen again from the wizard's state, in the new
// colours, so a survey in flight carries on.

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QPointer>

#include "collect/setup_flow.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace zek {

class MychronGUI;
class ProgressBar;

// Short-lived worker threads of the wizard and the editor. join_all waits for every one.
class SetupThreads {
 public:
  SetupThreads() = default;
  ~SetupThreads();
  SetupThreads(const SetupThreads&) = delete;
  SetupThreads& operator=(const SetupThreads&) = delete;

  void spawn(std::string name, std::function<void()> body);
  void join_all();
  // Threads still running (tests wait for late results with it).
  int running() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();
  mutable std::mutex mutex_;
  std::list<Worker> workers_;
};

// One opening of the wizard; its workers hold it and stop reporting once it is cancelled.
struct SetupRun {
  std::atomic<bool> cancelled{false};
};

class SetupWizard {
 public:
  enum class Screen { intro, survey, nothing_found };

  SetupWizard(MychronGUI& gui, std::shared_ptr<SetupRun> run);
  // Takes the overlay down (deleted once control is back in the event loop).
  ~SetupWizard();
  SetupWizard(const SetupWizard&) = delete;
  SetupWizard& operator=(const SetupWizard&) = delete;

  const std::shared_ptr<SetupRun>& run() const { return run_; }
  QWidget* overlay() const;
  Screen screen() const { return screen_; }
  // Draws the current screen again from the state (after a theme switch).
  void render();
  // Lays the overlay over the window (full width, 8% to 93% of its height), on top.
  void place();

  // ---- Screens ------------------------------------------------------------------------------
  void setup_show_intro();
  void setup_start_survey();
  void setup_show_nothing_found();

  // ---- Results handed to the window thread ---------------------------------------------------
  void rs3_checked(bool running);
  void setup_progress_line(const std::string& step, StepState state,
                            const std::string& text);
  void survey_done(SurveyReport report);
  void setup_add_device_row(const MychronDevice& device);
  void setup_scan_finished();
  // A fetch read the dash's names: its row shows them, Confirm stores them.
  void name_fetched(const MychronDevice& device);
  // The dash was in another conversation; it was left alone and its row says so.
  void name_busy(const std::string& ip);

  // ---- Selection ----------------------------------------------------------------------------
  void set_ticked(const std::string& ip, bool ticked);
  void set_all_ticked(bool ticked);
  std::vector<MychronDevice> ticked_devices() const;
  const std::vector<MychronDevice>& found() const { return found_; }
  const std::optional<SurveyReport>& report() const { return report_; }
  const std::optional<std::filesystem::path>& diag_path() const { return diag_path_; }

 private:
  struct StepLine {
    StepState state = StepState::none;
    std::string text;
  };
  struct StepWidgets {
    QPointer<QLabel> glyph, text;
  };
  struct RowWidgets {
    QPointer<QCheckBox> tick;
    QPointer<QLabel> title, note;
  };

  bool live() const;  // this run is still the open wizard's and not cancelled
  // Posts to the window thread; the action runs only while this run's wizard is open. The
  // workers call these three with the run they belong to, never with the wizard itself,
  // which may be gone by the time they finish.
  static void post(MychronGUI* gui, const std::shared_ptr<SetupRun>& run,
                   std::function<void(SetupWizard&)> action);
  static void setup_scan_worker(MychronGUI* gui, std::shared_ptr<SetupRun> run);
  static void fetch_names(MychronGUI* gui, const std::shared_ptr<SetupRun>& run,
                          const std::vector<MychronDevice>& devices);

  QWidget* fresh_body();
  void build_intro();
  void build_survey();
  void build_nothing_found();
  void add_row_widgets(const MychronDevice& device);
  void build_result_buttons();
  void refresh_step(const std::string& step);
  void refresh_sweep();
  void refresh_confirm();
  void set_subtitle(const std::string& text, const char* color_key);
  QWidget* title_block(QWidget* parent, QVBoxLayout* col);
  std::string row_title(const std::string& ip) const;

  MychronGUI& gui_;
  std::shared_ptr<SetupRun> run_;
  Screen screen_ = Screen::intro;

  // State the screens are drawn from.
  std::optional<bool> rs3_running_;
  std::map<std::string, StepLine> steps_;
  std::string sweep_text_ = "Starting\u2026";
  SweepProgress sweep_;
  bool finished_ = false;
  std::string subtitle_text_;
  const char* subtitle_color_ = "text_secondary";
  std::optional<SurveyReport> report_;
  std::vector<MychronDevice> found_;
  std::map<std::string, bool> ticks_;
  std::map<std::string, std::string> titles_;
  std::set<std::string> busy_;
  std::vector<std::string> nothing_lines_;
  std::optional<std::filesystem::path> diag_path_;
  bool nothing_written_ = false;  // the page's diagnostic file is written once per survey

  // Widgets of the current screen (replaced at every render).
  QPointer<QFrame> overlay_;
  QPointer<QWidget> body_;
  QPointer<QLabel> subtitle_, rs3_label_, sweep_label_;
  QPointer<QWidget> progress_area_, rows_, buttons_;
  QPointer<ProgressBar> sweep_bar_;
  QPointer<QPushButton> confirm_btn_;
  std::map<std::string, StepWidgets> step_widgets_;
  std::map<std::string, RowWidgets> row_widgets_;
};

}  // namespace zek
