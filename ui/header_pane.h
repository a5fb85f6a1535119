#pragma once

// The window's header: logo, title and version, the status line with its dot, and the
// theme, tutorial, help and settings buttons. The pane owns its widgets; the controller
// tells it what to show. A theme switch builds the header afresh (the logo and the theme
// button follow the theme), and until the first build every call does nothing.

#include <functional>
#include <string>

#include <QPointer>
#include <QString>

#include "collect/window_modes.h"
#include "ui/gui_options.h"

class QLabel;
class QPushButton;
class QWidget;

namespace zek {

class GearIcon;
class PulsingDot;

class HeaderPane {
 public:
  struct Hooks {
    std::function<void()> theme_toggle;
    std::function<void()> tutorial;
    std::function<void()> help;
    std::function<void()> settings;
  };

  HeaderPane(const GuiOptions& options, Hooks hooks)
      : options_(options), hooks_(std::move(hooks)) {}

  // A new header under `parent` for `theme`.
  QWidget* build(QWidget* parent, Theme theme);

  // The status line and its dot; a new header (a theme switch) shows them as they were, so
  // a run's end line stays until the next run.
  void show_status(const QString& text, const std::string& color_key);
  void show_dot(const std::string& color_key, bool pulse);
  // The team folder's state under the status line ("Team: 2 laptops — A 1 min ago" and,
  // when the local Syncthing answers, "· Team folder in sync"); hidden when empty.
  void show_team(const QString& text, const QString& details);

 private:
  const GuiOptions& options_;  // the artwork; the controller's, which outlives the pane
  Hooks hooks_;
  QString status_text_ = "Ready";
  std::string status_color_ = "text_secondary";
  std::string dot_color_ = "text_muted";
  bool dot_pulse_ = false;
  QPointer<PulsingDot> dot_;
  QPointer<QLabel> status_;
  QString team_text_, team_details_;
  QPointer<QLabel> team_;
  QPointer<QPushButton> theme_, tutorial_, help_;
  QPointer<GearIcon> settings_;
};

}  // namespace zek
