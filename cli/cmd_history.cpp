// zek-cli history: what has been downloaded, from which dash, to where.

#include <vector>

#include "cli/cli_common.h"
#include "engine/mychron_downloader.h"

namespace zek::cli {

void add_history_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("history", "Show the download history");
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the history as JSON");
  sub->callback([&cmd, &out, json] {
    out.json = *json;
    cmd.run = [&out] {
      return with_engine(out, [&out](MychronDownloader& engine) {
        auto history = engine.history_snapshot();
        if (out.json) {
          out.emit_json(history);
          return int(EXIT_OK);
        }
        const auto& downloaded = history.contains("downloaded") ? history["downloaded"] : Json();
        std::size_t count = 0;
        if (downloaded.is_object()) {
          for (const auto& [ip, files] : downloaded.items()) {
            if (!files.is_object()) continue;
            out.line(ip);
            for (const auto& [name, entry] : files.items()) {
              // Every session that used the name at this address, the newest first.
              std::vector<const Json*> records{&entry};
              if (entry.is_object() && entry.contains(history_keys::kEarlier) &&
                  entry[history_keys::kEarlier].is_array()) {
                const auto& earlier = entry[history_keys::kEarlier];
                for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) records.push_back(&*it);
              }
              for (const Json* record : records) {
                auto text = [record](const char* key) {
                  return record->is_object() && record->contains(key) &&
                                 (*record)[key].is_string()
                             ? (*record)[key].get<std::string>()
                             : std::string();
                };
                out.line("  " + name + "  \u2192  " + text("path") + "  (" + text("timestamp") +
                         ")");
                ++count;
              }
            }
          }
        }
        out.line(std::to_string(count) + " session(s) in the history.");
        return int(EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
