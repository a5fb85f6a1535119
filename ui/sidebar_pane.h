#pragma once

// The devices sidebar at the window's right edge: a toggle strip, a drag handle that resizes
// it, a header with the count of responding dashes and the Setup now and Clear buttons, one
// row per dash with its badge, and a footer the setup chip lives in. The pane owns its
// widgets and its own state (open or folded, width, the dash the table is focused on); what
// the rows show and what a click does come from the controller through hooks. A theme switch
// builds the sidebar afresh, and until the first build every call does nothing.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "collect/sidebar_entries.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace zek {

class SidebarPane {
 public:
  struct Hooks {
    // The rows to show, in order, with the badge of each address and the metadata edits
    // still waiting for their dash.
    std::function<std::vector<DeviceRecord>()> entries;
    std::function<std::map<std::string, Badge>()> badges;
    std::function<nlohmann::ordered_json()> pending_metadata;
    // Whether router recognition setup is done (hides "Setup now") and whether a Setup list
    // exists (hides "Clear").
    std::function<bool()> setup_complete;
    std::function<bool()> has_setup_list;
    // The user folded or unfolded the panel, or ended a drag at a new width: store it.
    std::function<void(bool open)> store_open;
    std::function<void(int width)> store_width;
    // A row was clicked: the focus is now `selected` (nothing: every dash is shown again).
    std::function<void(const std::optional<std::string>& selected)> focus_changed;
    // A secondary click or the menu key on the row of `ip`.
    std::function<void(const QPoint& global_pos, const std::string& ip)> device_menu;
    std::function<void()> run_setup;
    std::function<void()> clear_discovered;
  };

  SidebarPane(Hooks hooks, bool open, int width)
      : hooks_(std::move(hooks)), open_(open), width_(width) {}

  // A new sidebar under `parent` (the previous one went with its frame), rows drawn.
  QFrame* build(QWidget* parent);
  // Draws the rows again from the hooks; a focused dash that is no longer listed is dropped.
  void render();
  // Folds or unfolds the panel and stores the new state.
  void toggle();

  // The dash the session table shows alone, if any.
  const std::optional<std::string>& focused_device() const { return focused_; }
  // Where the setup chip goes (null before the first build).
  QWidget* footer() const { return footer_.data(); }

  // The drag handle's gestures in screen coordinates.
  void drag_start(int global_x);
  void drag_motion(int global_x);
  void drag_end();
  // A click (or Enter/Space) on the row of `ip` toggles the focus on it.
  void row_clicked(const std::string& ip);
  void row_menu(const QPoint& global_pos, const std::string& ip);

 private:
  QWidget* build_toggle_strip();
  QHBoxLayout* build_header();
  QScrollArea* build_rows_area();
  void apply_geometry();
  // The count of responding dashes and which header buttons show.
  void refresh_header(int responding, int listed);
  QFrame* build_row(const DeviceRecord& entry, Badge badge_state,
                    const nlohmann::ordered_json& pending);

  Hooks hooks_;
  bool open_ = true;
  int width_ = 0;
  std::optional<std::string> focused_;
  bool dragging_ = false;
  int drag_start_x_ = 0;
  int drag_start_width_ = 0;

  QPointer<QFrame> sidebar_;
  QPointer<QWidget> handle_, content_, rows_frame_, footer_;
  QPointer<QPushButton> arrow_, setup_now_, clear_;
  QPointer<QLabel> count_;
};

}  // namespace zek
