/*
 * Builds the command line, lets the parser pick at most one subcommand and then runs it. The add
 * functions share one Command and one Output; a subcommand's callback, such as that of watch, only
 * stores a callable in cmd.run. main calls it after parsing, so usage errors and failures of the
 * work itself are caught apart and end with different exit codes.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cli/cli_common.h"
#include "platform/terminal.h"
#include "platform/thread_name.h"
#include "zek_version.h"

int main(int argc, char** argv) {
  using namespace zek::cli;
  zek::platform::set_current_thread_name("MainThread");
  // What the engine says is printed as the console's lines from the first word on.
  zek::install_console_renderer();

  CLI::App app{"zek-cli: collect sessions from MyChron dashes and UNIGO ONE lap timers"};
  app.set_version_flag("--version", std::string("zek-cli ") + zek::APP_VERSION);
  app.require_subcommand(0, 1);

  Output out;
  out.terminal = zek::platform::stdout_is_terminal();
  Command cmd;
  add_history_command(app, cmd, out);
  add_check_command(app, cmd, out);
  add_config_command(app, cmd, out);
  add_convert_command(app, cmd, out);
  add_relabel_command(app, cmd, out);
  add_ping_command(app, cmd, out);
  add_list_command(app, cmd, out);
  add_scan_command(app, cmd, out);
  add_download_command(app, cmd, out);
  add_survey_command(app, cmd, out);
  add_demo_command(app, cmd, out);
  add_watch_command(app, cmd, out);
  add_auto_command(app, cmd, out);
  add_meta_command(app, cmd, out);
  add_vehicle_command(app, cmd, out);
  add_format_command(app, cmd, out);
  add_sheet_command(app, cmd, out);
  add_team_command(app, cmd, out);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors exit 2; --help and --version exit 0 through the same path.
    int rc = app.exit(e);
    return rc == 0 ? EXIT_OK : EXIT_USAGE;
  }
  // Empty when no subcommand was given, which require_subcommand(0, 1) allows; the help text is
  // then the answer and counts as success.
  if (!cmd.run) {
    std::puts(app.help().c_str());
    return EXIT_OK;
  }
  try {
    return cmd.run();
  } catch (const std::exception& e) {
    out.error(std::string("Error: ") + e.what());
    return EXIT_FAILED;
  }
}
