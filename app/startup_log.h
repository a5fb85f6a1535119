#pragma once

// The start-up trace: a log on disk written line by line from the first instruction of the
// program, so a build that shows nothing on screen can still be diagnosed. Also the tee that
// copies console output into it, and the crash report.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "collect/console_text.h"
#include "engine/support/result.h"

namespace zek {

// The folder of startup.log and crash.log, created with its parents on every call:
// ~/Library/Logs/ZEK on macOS, else the "logs" folder of the per-user state directory
// (the home folder's .zek/logs when that cannot be resolved). Throws when it cannot be made.
std::filesystem::path startup_log_dir();

// The per-user state directory, created if needed. Throws when it cannot be resolved.
std::filesystem::path startup_state_dir();

// The start-up log once the first trace line has been written, else absent.
std::optional<std::filesystem::path> startup_log_path();

// Records the program's own path for the header (call before the first slog).
void set_startup_executable(const std::filesystem::path& path);

// Appends one trace line ("HH:MM:SS.mmm | message"); the first call of a run starts the file
// afresh with its three header lines. Also prints "[startup] message". Never fails.
void slog(std::string_view message);

// Inside a catch block: traces "EXCEPTION in {context}: {description}".
void slog_exc(std::string_view context);

// Describes the exception being handled (type and message); for use inside a catch block.
std::string describe_current_exception();

// Copies console output into the start-up log. Forwards every piece to the stream it wraps
// (which may be absent), then appends it, stripped, as "time | tag: text".
class StartupTee : public ConsoleSink {
 public:
  StartupTee(std::string tag, std::shared_ptr<ConsoleSink> wrapped);
  void write(std::string_view text) override;
  // True only when the wrapped stream exists and is a terminal.
  bool isatty() const;
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
  std::shared_ptr<ConsoleSink> wrapped_;
};

// Puts the tee in front of standard output (the console sink and std::cout, tag "out") and
// standard error (std::cerr, tag "err"). Idempotent; never fails.
void install_startup_tee();

// Writes crash.log (the whole report, replacing the previous one) beside startup.log.
// Returns its path, or why it could not be written.
Result<std::filesystem::path> write_crash_log(const std::string& report);

// "HH:MM:SS.mmm" and the ISO 8601 local time with microseconds, of the same instant.
struct StartupStamp {
  std::string iso;
  std::string hms_ms;
};
StartupStamp startup_stamp_now();

}  // namespace zek
