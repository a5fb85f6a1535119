// zek-cli scan: the manual scan, then a table of the devices found and their sessions.

#include <algorithm>

#include "cli/cli_collect.h"
#include "engine/support/text.h"
#include "platform/ipv4.h"

namespace zek::cli {

namespace {

// Runs a scan through the collector stack and shows the devices found with their sessions. The
// command sets the subnet, starts the scan, waits for the stack to go idle and only then takes the
// device list and a snapshot of the session model. The text and JSON forms both work from those
// two copies, joining sessions to devices by address.
void print_devices(const Output& out, MychronDownloader& engine,
                   const std::vector<MychronDevice>& devices, const SessionMap& model) {
  out.line("");
  for (const auto& d : devices) {
    int total = 0;
    int fresh = 0;
    // A first pass only counts, since the heading comes before the rows. Three sessions with one
    // already downloaded give "3 session(s), 2 new".
    for (const auto& [key, entry] : model) {
      (void)key;
      if (entry.device.ip != d.ip) continue;
      ++total;
      if (!session_downloaded(engine, d.ip, entry.session)) ++fresh;
    }
    out.line(d.ip + "  " + std::string(descriptor_for(d.kind).word) + "  " + printable(d.driver_name) + " / " +
             printable(d.device_name) +
             "  \u2014  " + std::to_string(total) + " session(s), " + std::to_string(fresh) +
             " new");
    for (const auto& [key, entry] : model) {
      (void)key;
      if (entry.device.ip != d.ip) continue;
      const auto& s = entry.session;
      out.line("  " + printable(s.filename) + "  " + printable(s.date) + " " + printable(s.hour) +
               "  " + std::to_string(s.num_laps) + " laps  best " + s.best_time_str() + "  " +
               (session_downloaded(engine, d.ip, s) ? "downloaded" : "new"));
    }
  }
}

}  // namespace

void add_scan_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("scan", "Find the dashes and list their sessions");
  auto subnet = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("--subnet", *subnet, "Subnet to sweep, for example 192.168.1.0/24")
      ->check([](const std::string& v) {
        // The word "auto" is let through beside real networks and handed on unchanged.
        if (v == "auto" || platform::parse_ipv4_network(v)) return std::string();
        return "not a subnet: " + v;
      });
  sub->add_flag("--json", *json, "Print the devices and sessions as JSON");
  sub->callback([&cmd, &out, subnet, json] {
    out.json = *json;
    cmd.run = [&out, subnet] {
      return with_engine(out, [&out, subnet](MychronDownloader& engine) {
        CollectorRun run(engine, out);
        // Must come before scan() to have an effect on it. Without --subnet the string is empty
        // and the stack keeps its own choice.
        if (!subnet->empty()) run.stack.set_subnet_override(*subnet);
        run.stack.scan();
        // The results are read after this wait; reading them sooner could show a scan still under
        // way.
        run.stack.wait_idle();
        auto devices = run.stack.scan_devices();
        auto model = run.stack.model().snapshot();
        if (out.json) {
          Json list = Json::array();
          for (const auto& d : devices) {
            list.push_back(Json{{"ip", d.ip},
                                {"device_type", std::string(descriptor_for(d.kind).word)},
                                {"driver_name", d.driver_name},
                                {"device_name", d.device_name},
                                {"sessions", sessions_json(engine, model, d.ip)}});
          }
          out.emit_json(Json{{"status", run.events->last_status()}, {"devices", list}});
        } else {
          print_devices(out, engine, devices, model);
          out.line(run.events->last_status());
        }
        // Success means at least one device was found, even if it holds no sessions.
        return int(devices.empty() ? EXIT_FAILED : EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
