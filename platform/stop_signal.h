#pragma once

namespace zek::platform {

// For programs that run until the user stops them (Ctrl-C, SIGINT, SIGTERM, console close).
// Call prepare_stop_signals() first thing in main, before any thread starts, so that no
// other thread is interrupted by the signal; then wait_for_stop_signal() blocks the caller
// until one arrives, without polling.
void prepare_stop_signals();
void wait_for_stop_signal();

}  // namespace zek::platform
