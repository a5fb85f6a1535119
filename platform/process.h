#pragma once

// Child processes with captured output and a time limit, and the list of running processes.
// Arguments are passed as a vector and never through a shell, so no value can change which
// program runs or what it is told.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zek::platform {

struct ProcessResult {
  bool started = false;    // false: the program could not be started (missing, no permission)
  bool timed_out = false;  // the time limit passed and the child was killed
  int exit_code = -1;      // meaningful only when started and not timed out
  std::string output;      // everything the child wrote to standard output, as raw bytes

  bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs argv[0] (looked up on the PATH) with the remaining arguments, standard input empty,
// standard output captured, standard error discarded, and no console window on Windows.
// Never throws.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Executable names of every running process (Windows: a Toolhelp snapshot). Absent when the
// snapshot cannot be taken. On other systems the list is empty: nothing asks for it there.
std::optional<std::vector<std::string>> running_process_names();

}  // namespace zek::platform
