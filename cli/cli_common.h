#pragma once

// What every zek-cli subcommand shares: exit codes, output (results on standard output;
// with --json the human lines go to standard error so the JSON stays parseable), and the
// engine session that holds the single-instance lock for the whole command.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "collect/console_text.h"

namespace zek {
class MychronDownloader;
}

namespace zek::cli {

enum ExitCode : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_LOCKED = 3 };

using Json = nlohmann::ordered_json;

struct Output {
  bool json = false;
  bool terminal = false;  // standard output is a terminal: progress may rewrite its line

  // A result line for the user (standard output; standard error under --json).
  void line(const std::string& text) const;
  // An error message (always standard error).
  void error(const std::string& text) const;
  // The machine-readable result (standard output); one_line for a stream of records.
  void emit_json(const Json& value, bool one_line = false) const;
  // In-place progress on a terminal; nothing otherwise.
  void progress(const std::string& text) const;
  void end_progress() const;
};

// The command being run, set by the subcommand's parse callback.
struct Command {
  std::function<int()> run;
};

// Subcommand registration; each lives in its own file.
void add_history_command(CLI::App& app, Command& cmd, Output& out);
void add_check_command(CLI::App& app, Command& cmd, Output& out);
void add_config_command(CLI::App& app, Command& cmd, Output& out);
void add_convert_command(CLI::App& app, Command& cmd, Output& out);
void add_relabel_command(CLI::App& app, Command& cmd, Output& out);
void add_ping_command(CLI::App& app, Command& cmd, Output& out);
void add_list_command(CLI::App& app, Command& cmd, Output& out);
void add_scan_command(CLI::App& app, Command& cmd, Output& out);
void add_download_command(CLI::App& app, Command& cmd, Output& out);
void add_survey_command(CLI::App& app, Command& cmd, Output& out);
void add_demo_command(CLI::App& app, Command& cmd, Output& out);
void add_watch_command(CLI::App& app, Command& cmd, Output& out);
void add_auto_command(CLI::App& app, Command& cmd, Output& out);
void add_meta_command(CLI::App& app, Command& cmd, Output& out);
void add_vehicle_command(CLI::App& app, Command& cmd, Output& out);
void add_format_command(CLI::App& app, Command& cmd, Output& out);
void add_sheet_command(CLI::App& app, Command& cmd, Output& out);
void add_team_command(CLI::App& app, Command& cmd, Output& out);

// Takes the single-instance lock, builds the engine over the per-user state folder and
// runs body; another running copy gives EXIT_LOCKED with a message. Engine console lines
// go to standard output, or standard error under --json.
int with_engine(const Output& out, const std::function<int(MychronDownloader&)>& body);

// A plain IPv4 address in dotted form.
bool is_ipv4(const std::string& text);

}  // namespace zek::cli
