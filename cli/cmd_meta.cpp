// zek-cli meta get|set and vehicle: a dash's seven settings. A set writes only the given
// keys over the dash's current values; a dash that does not answer gets the edit queued in
// the configuration, written after its next good listing (auto mode, a single-dash scan).

#include <algorithm>

#include "cli/cli_collect.h"
#include "collect/settings_ops.h"
#include "collect/settings_rules.h"

namespace zek::cli {

namespace {

// Reads and changes a dash's settings through the collector stack, with vehicle as a shortcut for
// a single field. Assignments are checked while the command line is parsed, so a bad one stops the
// command before with_engine runs. A change ends as written, queued or, for vehicle, failed, and
// queued counts as success in the exit code. Scripts that need to know whether the dash has the
// new value must read the written and queued keys of the JSON.
std::string valid_keys() {
  std::string text;
  for (auto key : EDITABLE_METADATA_KEYS) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

// KEY=VALUE arguments; a later value of the same key wins. Throws a usage error.
Metadata parse_assignments(const std::vector<std::string>& args) {
  Metadata edit;
  for (const auto& arg : args) {
    // Only the first equals sign splits, so "veicolo=a=b" gives the key veicolo and the value
    // "a=b". Without one the whole argument stands in as the key and the next test refuses it.
    const auto eq = arg.find('=');
    const std::string key = eq == std::string::npos ? arg : arg.substr(0, eq);
    if (eq == std::string::npos || !is_editable_metadata_key(key)) {
      throw CLI::ValidationError("KEY=VALUE",
                                 "'" + arg + "' is not KEY=VALUE with KEY one of " + valid_keys());
    }
    // An empty value would be dropped from a partial write; clearing needs a full write.
    std::string value = trim(arg.substr(eq + 1));
    // Tested after trimming, so a value of blanks alone is refused as well.
    if (value.empty()) {
      throw CLI::ValidationError("KEY=VALUE", "'" + arg +
                                                  "' has no value (a field cannot be "
                                                  "cleared here)");
    }
    // A dash stores plain ASCII only: refused here, before anything is sent or queued.
    if (auto refusal = metadata_value_refusal(key, value)) {
      throw CLI::ValidationError("KEY=VALUE", *refusal);
    }
    edit[key] = value;
  }
  return edit;
}

// Prefix for the result lines, in the form "[NAME / IP]".
std::string who(const AutoStack& stack, const std::string& ip) {
  return "[" + stack.friendly_name(ip) + " / " + ip + "]";
}

int run_meta_get(const Output& out, MychronDownloader& engine, const std::string& ip) {
  CollectorRun run(engine, out);
  auto load = run.stack.load_settings(ip);
  // No settings at all is the failure case; a note beside loaded settings is only passed on at the
  // end.
  if (!load.settings) {
    out.error("Could not read the settings of " + ip + ": " + load.note);
    return EXIT_FAILED;
  }
  // A key missing from the loaded settings reads as empty, so both outputs show every editable
  // key.
  auto value = [&](std::string_view key) {
    auto it = load.settings->find(std::string(key));
    return it == load.settings->end() ? std::string() : it->second;
  };
  if (out.json) {
    Json obj = Json::object();
    for (auto key : EDITABLE_METADATA_KEYS) obj[std::string(key)] = value(key);
    out.emit_json(obj);
  } else {
    for (auto key : EDITABLE_METADATA_KEYS) {
      std::string name(key);
      // Pads the key to 15 characters, or to its length plus 2 if that is more. A 7-letter key
      // becomes 15 wide; a 14-letter key becomes 16, so a gap of at least two spaces stays before
      // the value.
      name.resize(std::max<std::size_t>(name.size() + 2, 15), ' ');
      out.line(name + value(key));
    }
  }
  if (!load.note.empty()) out.line("Note: " + load.note);
  return EXIT_OK;
}

// Tries the write once and reports how it ended. Whatever is not confirmed as written is reported
// as queued.
int run_meta_set(const Output& out, MychronDownloader& engine, const std::string& ip,
                 const Metadata& edit) {
  CollectorRun run(engine, out);
  const EditOutcome result = run.stack.write_or_queue(ip, edit);
  if (result.written()) {
    out.line(who(run.stack, ip) + " Settings updated (" + metadata_summary(edit) + ").");
    if (out.json) {
      out.emit_json(Json{{"ip", ip}, {"written", true}, {"queued", false},
                         {"settings", Json(edit)}, {"detail", result.reason()}});
    }
    return EXIT_OK;
  }
  // A dash that took the edit without showing it kept it is no more updated than one that
  // did not answer: queued the same way, and said so.
  out.line(who(run.stack, ip) +
           (result.unconfirmed()
                ? " Dash did not confirm the edit (" + result.reason() +
                      ") \u2014 not updated; queued, will be written at its next listing ("
                : " Dash unreachable (" + result.reason() +
                      ") \u2014 queued, will be written at its next listing (") +
           metadata_summary(result.pending) + ").");
  // settings holds what this call asked for, while pending holds what the stack reports as
  // waiting; the text line above shows pending.
  if (out.json) {
    out.emit_json(Json{{"ip", ip}, {"written", false}, {"queued", true}, {"settings", Json(edit)},
                       {"pending", Json(result.pending)}, {"detail", result.reason()},
                       {"unconfirmed", result.unconfirmed()}});
  }
  // Queued is a success here, the same exit code as written.
  return EXIT_OK;
}

// Unlike meta set, this one has a real failure: a change neither written nor queued.
int run_vehicle(const Output& out, MychronDownloader& engine, const std::string& ip,
                const std::string& value) {
  CollectorRun run(engine, out);
  auto result = run.stack.change_vehicle(ip, value);
  // Emitted before the exit code is chosen, so all three endings produce the same JSON keys.
  if (out.json) {
    out.emit_json(Json{{"ip", ip}, {"vehicle", trim(value)}, {"written", result.ok},
                       {"queued", result.queued}, {"detail", result.detail},
                       {"unconfirmed", result.unconfirmed}});
  }
  // Success and a queued edit are both logged by the operation itself.
  if (result.ok || result.queued) return EXIT_OK;
  out.error(result.detail);
  return EXIT_FAILED;
}

// Shared by the commands here that take an address. CLI11 keeps a reference to ip and fills it
// during parsing, so the caller must pass a string that lives until then; the callers hold theirs
// in shared pointers captured by the callbacks.
CLI::Option* add_ip(CLI::App* sub, std::string& ip) {
  return sub->add_option("IP", ip, "Dash address")->required()->check([](const std::string& v) {
    return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
  });
}

}  // namespace

void add_meta_command(CLI::App& app, Command& cmd, Output& out) {
  auto* meta = app.add_subcommand("meta", "Read or change a dash's settings");
  // Plain "meta" is a usage error: one of get or set must follow.
  meta->require_subcommand(1);

  auto* get = meta->add_subcommand("get", "Print the dash's seven settings");
  auto get_ip = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  add_ip(get, *get_ip);
  get->add_flag("--json", *json, "Print the settings as a JSON object");
  get->callback([&cmd, &out, get_ip, json] {
    out.json = *json;
    cmd.run = [&out, get_ip] {
      return with_engine(out, [&out, get_ip](MychronDownloader& engine) {
        return run_meta_get(out, engine, *get_ip);
      });
    };
  });

  auto* set = meta->add_subcommand(
      "set", "Change only the given settings (KEY one of " + valid_keys() +
                 "); a dash that does not answer gets the edit queued for its next listing");
  auto set_ip = std::make_shared<std::string>();
  auto assignments = std::make_shared<std::vector<std::string>>();
  add_ip(set, *set_ip);
  set->add_option("SETTINGS", *assignments, "KEY=VALUE pairs to write")->required();
  auto set_json = std::make_shared<bool>(false);
  set->add_flag("--json", *set_json, "Print the outcome as JSON");
  set->callback([&cmd, &out, set_ip, assignments, set_json] {
    out.json = *set_json;
    // Parsed in the callback rather than in cmd.run, so that the validation error is raised as
    // part of command-line parsing. The lambda then carries the finished edit, not the raw
    // arguments.
    auto edit = std::make_shared<Metadata>(parse_assignments(*assignments));
    cmd.run = [&out, set_ip, edit] {
      return with_engine(out, [&out, set_ip, edit](MychronDownloader& engine) {
        return run_meta_set(out, engine, *set_ip, *edit);
      });
    };
  });
}

void add_vehicle_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "vehicle", "Change only the dash's vehicle (queued when the dash does not answer)");
  auto ip = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  add_ip(sub, *ip);
  sub->add_option("VALUE", *value, "The vehicle (sprocket / kart)")
      ->required()
      ->check([](const std::string& v) {
        // The refusal text, if there is one, becomes the parse error; no refusal turns into the
        // empty string, which CLI11 takes as valid. The value is trimmed for this check only.
        return metadata_value_refusal("veicolo", trim(v)).value_or(std::string());
      });
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the outcome as JSON");
  sub->callback([&cmd, &out, ip, value, json] {
    out.json = *json;
    cmd.run = [&out, ip, value] {
      return with_engine(out, [&out, ip, value](MychronDownloader& engine) {
        return run_vehicle(out, engine, *ip, *value);
      });
    };
  });
}

}  // namespace zek::cli
