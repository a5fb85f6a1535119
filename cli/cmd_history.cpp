// zek-cli history: what has been downloaded, from which dash, to where.

#include "cli/cli_common.h"
#include "collect/history_listing.h"

namespace zek::cli {

void add_history_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("history", "Show the download history");
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the history as JSON");
  sub->callback([&cmd, &out, json] {
    out.json = *json;
    cmd.run = [&out] {
      return with_engine(out, [&out](MychronDownloader& engine) {
        auto history = history_document(engine);
        if (out.json) {
          out.emit_json(history);
          return int(EXIT_OK);
        }
        std::size_t count = 0;
        for (const auto& address : history_listing(history)) {
          out.line(address.ip);
          // Every session that used the name at this address, the newest first.
          for (const auto& session : address.sessions) {
            out.line("  " + session.name + "  \u2192  " + session.path + "  (" + session.timestamp +
                     ")");
            ++count;
          }
        }
        out.line(std::to_string(count) + " session(s) in the history.");
        return int(EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
