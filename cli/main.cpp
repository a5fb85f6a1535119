#include <CLI/CLI.hpp>

#include <cstdio>

#include "zek_version.h"

int main(int argc, char** argv) {
  CLI::App app{"zek-cli: collect sessions from MyChron dashes and UNIGO ONE lap timers"};
  app.set_version_flag("--version", std::string("zek-cli ") + zek::APP_VERSION);
  app.require_subcommand(0);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors exit 2; --help and --version exit 0 through the same path.
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  std::puts(app.help().c_str());
  return 0;
}
