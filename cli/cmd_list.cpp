// zek-cli list: one device's sessions, read straight from the device.

#include "cli/cli_collect.h"
#include "engine/support/text.h"

namespace zek::cli {

// Reads one device's session listing over the network and prints it as text or JSON, marking for
// each session whether it was downloaded. The device type is settled first, because the kind must
// be on the device object before the listing call. That call also reports back through the same
// object, so names, listing_ok and last_error are read only afterwards. A partial listing is still
// printed before the command fails.
void add_list_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("list", "List the sessions on one dash or lap timer");
  auto ip = std::make_shared<std::string>();
  auto type = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  // A CLI11 check returns an empty string to accept the value and a message to refuse it.
  sub->add_option("IP", *ip, "The device's address")->required()->check([](const std::string& v) {
    return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
  });
  sub->add_option("--type", *type, "Device type")->check(CLI::IsMember(DEVICE_TYPES));
  sub->add_flag("--json", *json, "Print the listing as JSON");
  sub->callback([&cmd, &out, ip, type, json] {
    out.json = *json;
    cmd.run = [&out, ip, type] {
      return with_engine(out, [&out, ip, type](MychronDownloader& engine) {
        EngineDashNetwork network(engine);
        MychronDevice device(*ip);
        // Without --type the last argument is an empty string, and the type is left to
        // resolve_device_type.
        const std::string device_type = resolve_device_type(engine, network, *ip, *type);
        device.kind = device_kind_from(device_type);
        auto sessions = network.get_device_info_and_listing(device);
        // Taken after the listing call, which is what sets it for this run.
        const bool ok = device.listing_ok;
        if (out.json) {
          Json list = Json::array();
          for (const auto& s : sessions) list.push_back(session_json(engine, *ip, s));
          out.emit_json(Json{{"ip", *ip},
                             {"device_type", device_type},
                             {"device_name", device.device_name},
                             {"driver_name", device.driver_name},
                             {"listing_ok", ok},
                             {"last_error", device.last_error},
                             {"sessions", list}});
        } else {
          out.line(*ip + "  " + device_type + "  " + printable(device.driver_name) +
                   " / " + printable(device.device_name));
          for (const auto& s : sessions) {
            out.line("  " + printable(s.filename) + "  " + printable(s.date) + " " +
                     printable(s.hour) + "  " + std::to_string(s.num_laps) + " laps  best " +
                     s.best_time_str() + "  " +
                     downloaded_words(engine, *ip, s));
          }
          out.line(std::to_string(sessions.size()) + " session(s).");
        }
        // Comes after the output on purpose: the sessions that were read stay visible, while the
        // exit code tells a script that the list may be short.
        if (!ok) {
          out.error("Listing incomplete: " + (device.last_error.empty()
                                                  ? std::string("no reason given")
                                                  : device.last_error));
          return int(EXIT_FAILED);
        }
        return int(EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
