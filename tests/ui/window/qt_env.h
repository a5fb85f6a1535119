#pragma once

// One QApplication for the whole test program, on the offscreen platform.

#include <chrono>
#include <functional>

namespace zek::test {

// Processes events until `done` holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Processes the events that are ready now, including deferred deletes.
void settle();

}  // namespace zek::test
