// zek-cli config get KEY / config set KEY JSON-VALUE: the same configuration the window
// uses, so a script can set the championship, round, track, session label, layout, output
// folder or subnet before a download.

#include "cli/cli_common.h"
#include "engine/mychron_downloader.h"
#include "engine/store/settings.h"

namespace zek::cli {

namespace {

// Numbers of any kind are one kind here: 5 and 2.5 both fit "auto_interval".
std::string kind_of(const Json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

}  // namespace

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
        const Json config = engine.config_snapshot();
        auto value = config.find(*get_key);
        if (value == config.end()) {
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
        // the readers of that key: refuse it here instead.
        auto current = engine.config_get(*set_key);
        if (!current.is_null() && !value.is_null() && kind_of(current) != kind_of(value)) {
          out.error("\"" + *set_key + "\" holds a " + kind_of(current) + ", not a " +
                    kind_of(value) + ".");
          return int(EXIT_USAGE);
        }
        // A key this version does not know is stored as given.
        if (auto refusal = Settings::refusal(*set_key, value)) {
          out.error(*refusal);
          return int(EXIT_USAGE);
        }
        if (engine.config_saves_blocked()) {
          out.error(
              "The configuration file was unreadable and has been set aside; saves are "
              "disabled for this run.");
          return int(EXIT_FAILED);
        }
        engine.config_set(*set_key, value);
        engine.save_config();
        out.line(*set_key + " = " + value.dump());
        return int(EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
