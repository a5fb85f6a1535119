// zek-cli config get KEY / config set KEY JSON-VALUE: the same configuration the window
// uses, so a script can set the championship, round, track, session label, layout, output
// folder or subnet before a download.

#include "cli/cli_common.h"
#include "collect/config_values.h"

namespace zek::cli {

void add_config_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("config", "Read or change one configuration value");
  sub->require_subcommand(1);

  auto* get = sub->add_subcommand("get", "Print one configuration value as JSON");
  auto get_key = std::make_shared<std::string>();
  get->add_option("KEY", *get_key, "Configuration key")->required();
  get->callback([&cmd, &out, get_key] {
    cmd.run = [&out, get_key] {
      return with_engine(out, [&](MychronDownloader& engine) {
        // Any key, known to Settings or not: a stored null prints as null.
        auto value = stored_config_value(engine, *get_key);
        if (!value) {
          out.error("\"" + *get_key + "\" is not set.");
          return int(EXIT_FAILED);
        }
        out.emit_json(*value);
        return int(EXIT_OK);
      });
    };
  });

  auto* set = sub->add_subcommand("set", "Set one configuration value (given as JSON) and save");
  auto set_key = std::make_shared<std::string>();
  auto set_value = std::make_shared<std::string>();
  set->add_option("KEY", *set_key, "Configuration key")->required();
  set->add_option("JSON-VALUE", *set_value, "The value as JSON, e.g. '\"WSK\"', 5, true, [\"a\"]")
      ->required();
  set->callback([&cmd, &out, set_key, set_value] {
    cmd.run = [&out, set_key, set_value] {
      Json value = Json::parse(*set_value, nullptr, false);
      if (value.is_discarded()) {
        out.error("Not a JSON value: " + *set_value + "  (a text needs quotes, e.g. '\"" +
                  *set_value + "\"')");
        return int(EXIT_USAGE);
      }
      if (set_key->empty()) {
        out.error("The key must not be empty.");
        return int(EXIT_USAGE);
      }
      return with_engine(out, [&](MychronDownloader& engine) {
        // A value of another kind than the stored one would only be ignored or misread by
        // the readers of that key: refused, as is one a known setting's check refuses.
        const ConfigSetOutcome stored = store_config_value(engine, *set_key, value);
        if (stored.refusal) {
          out.error(stored.text);
          return int(*stored.refusal == ConfigSetRefusal::saves_blocked ? EXIT_FAILED
                                                                        : EXIT_USAGE);
        }
        out.line(*set_key + " = " + value.dump());
        return int(EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
