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

// For a program with an event loop of its own (the window), in place of the three above: the
// stop signals (SIGTERM at logout or shutdown, SIGINT, SIGHUP unless it was ignored, as under
// nohup) are caught by a handler that only writes their number to a pipe, and nothing is
// blocked, so child processes (the file manager) start with the usual mask and exec resets the
// handler for them. Returns the pipe's read end, which becomes readable when a signal came (one
// that came before anyone watched it waits there); -1 where there are no such signals
// (Windows) or the pipe cannot be made. Once per process; later calls return the same end.
int catch_stop_signals();

// The number of the last stop signal the pipe holds, emptying it; 0 when none came.
int take_stop_signal(int fd);

}  // namespace zek::platform
