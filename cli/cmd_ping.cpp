// zek-cli ping: which of the given addresses answer, and as what kind of device.

#include "cli/cli_common.h"
#include "collect/address_ping.h"

namespace zek::cli {

// Pings the given addresses and prints one result for each answer record, as text lines or as one
// JSON array. The exit code is success only when all of them answered, so a single silent address
// fails the command.
void add_ping_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("ping", "Quick ping of dashes and lap timers by address");
  auto ips = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("IP", *ips, "Addresses to ping")->required()->check([](const std::string& v) {
    return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
  });
  sub->add_flag("--json", *json, "Print the result as JSON");
  sub->callback([&cmd, &out, ips, json] {
    out.json = *json;
    cmd.run = [&out, ips] {
      return with_engine(out, [&out, ips](MychronDownloader& engine) {
        Json result = Json::array();
        bool all = true;
        for (const PingAnswer& answer : ping_addresses(engine, *ips)) {
          const bool ok = answer.answered;
          all = all && ok;
          std::optional<std::string> type;
          // The kind is optional, so the word is built only when there is one.
          if (answer.kind) type = std::string(device_kind_word(*answer.kind));
          if (out.json) {
            // The type is null unless the device answered and its kind is known. The text form
            // prints "mychron" for an answer without a kind, so only the JSON shows that the kind
            // was missing.
            result.push_back(Json{{"ip", answer.ip},
                                  {"answered", ok},
                                  {"device_type", ok && type ? Json(*type) : Json(nullptr)}});
          } else {
            out.line(answer.ip + "  " +
                     (ok ? "answered (" + type.value_or("mychron") + ")" : "no answer"));
          }
        }
        if (out.json) out.emit_json(result);
        return int(all ? EXIT_OK : EXIT_FAILED);
      });
    };
  });
}

}  // namespace zek::cli
