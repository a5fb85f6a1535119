#pragma once

// One QApplication for the whole test program, on the offscreen platform.

#include <chrono>
#include <functional>

#include <QWidget>

#include "ui/gui_options.h"

namespace zek::test {

// Processes events until `done` holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Processes the events that are ready now, including deferred deletes.
void settle();

// Logout or shutdown as the system tells the program: SIGTERM to the process, or on Windows
// the session's end (WM_QUERYENDSESSION, then WM_ENDSESSION) sent to `window`.
void send_session_end(QWidget* window);

// The widget of the window `root` with the object name `name`, or null. A theme switch builds
// a new frame and the old one (hidden) goes only at the next turn of the event loop, so the
// frame shown now is searched first.
template <class W>
W* widget_named(QWidget* root, const char* name) {
  if (!root) return nullptr;
  for (auto* frame : root->findChildren<QWidget*>("frame", Qt::FindDirectChildrenOnly)) {
    if (frame->isHidden()) continue;
    if (auto* w = frame->findChild<W*>(name)) return w;
  }
  return root->findChild<W*>(name);
}
// The same for a window controller (anything with root()).
template <class W, class Gui>
W* named(const Gui& gui, const char* name) {
  return widget_named<W>(gui.root(), name);
}

// Window options for tests: no UDP heartbeat on the host's discovery port, no welcome
// dialog over the window.
inline GuiOptions quiet_window() {
  GuiOptions g;
  g.start_presence = false;
  g.offer_welcome = false;
  return g;
}

// Options whose engine sees no network adapters at all: a survey or scan started by the window
// (the first-run setup wizard among them) ends at once and never reaches the host's network.
GuiOptions without_network(GuiOptions options = quiet_window());

}  // namespace zek::test
