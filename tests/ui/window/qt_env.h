#pragma once

// One QApplication for the whole test program, on the offscreen platform.

#include <chrono>
#include <functional>

#include "ui/gui_options.h"

namespace zek::test {

// Processes events until `done` holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Processes the events that are ready now, including deferred deletes.
void settle();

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
