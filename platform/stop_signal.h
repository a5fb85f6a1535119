#pragma once

namespace zek::platform {

// For programs that run until the user stops them (Ctrl-C, SIGINT, SIGTERM, console close).
// Call prepare_stop_signals() first thing in main, before any thread starts, so that no
// other thread is interrupted by the signal; then wait_for_stop_signal() blocks the caller
// until one arrives, without polling.
void prepare_stop_signals();
void wait_for_stop_signal();

// Wakes wait_for_stop_signal() as a stop signal would: for a program that also ends on its
// own (a run that finished its work) while its main thread waits for the user's Ctrl-C.
// Only after prepare_stop_signals(): without it the process would end at once.
void request_stop();

}  // namespace zek::platform
