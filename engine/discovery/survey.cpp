// The survey run: one resolution per step, in the order the steps resolve.
#include "engine/discovery/survey.h"

#include <chrono>
#include <exception>
#include <set>
#include <fmt/format.h>

#include "engine/support/text.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Reports a step's state to the log and the window. It keeps references only, so the steps and the
// progress callback must outlive it, as run_survey's parameters do.
class Resolver {
 public:
  Resolver(const SurveySteps& steps, const SurveyProgress& progress)
      : steps_(steps), progress_(progress) {}

  // Logs the step first, so the connection log holds every line even if the window's
  // callback fails.
  void operator()(const std::string& step, const std::string& state, const std::string& text) const {
    if (steps_.log) steps_.log(step, state, text);
    call(step, state, text);
  }
  // Tells the window without logging. The sweep's running counts come this way, so they do not
  // fill the connection log. A callback that is absent or throws is ignored, because a display
  // problem must not end the survey.
  void call(const std::string& step, const std::string& state, const std::string& text) const {
    if (!progress_) return;
    try {
      progress_(step, state, text);
    } catch (...) {
    }
  }

 private:
  const SurveySteps& steps_;
  const SurveyProgress& progress_;
};

// The sweep must look everywhere, whatever the user restricted scans to; the user's values
// come back afterwards exactly as they were, also when the sweep fails.
class ScopedAutoNetwork {
 public:
  // The position of a key here is also its position in saved_.
  static constexpr const char* kKeys[] = {"subnet", "preferred_interface"};

  // Without an edit_config step nothing is changed, and the sweep runs with the configuration as
  // it stands.
  explicit ScopedAutoNetwork(const SurveySteps& steps) : steps_(steps) {
    if (!steps_.edit_config) return;
    steps_.edit_config([this](Json& config) {
      for (int i = 0; i < 2; ++i) {
        // The old value is copied before it is overwritten. A key that was absent leaves its
        // saved_ entry empty, which tells the destructor to erase it instead of leaving "auto"
        // behind.
        auto it = config.find(kKeys[i]);
        if (it != config.end()) saved_[i] = *it;
        config[kKeys[i]] = "auto";
      }
    });
  }
  ~ScopedAutoNetwork() {
    if (!steps_.edit_config) return;
    steps_.edit_config([this](Json& config) {
      for (int i = 0; i < 2; ++i) {
        if (saved_[i])
          config[kKeys[i]] = *saved_[i];
        else
          config.erase(kKeys[i]);
      }
    });
  }
  // A copy would write the saved values back a second time, possibly over a later change.
  ScopedAutoNetwork(const ScopedAutoNetwork&) = delete;
  ScopedAutoNetwork& operator=(const ScopedAutoNetwork&) = delete;

 private:
  const SurveySteps& steps_;
  std::optional<Json> saved_[2];
};

// Shows the sweep's counts while it is in scope. The installed function refers to the Resolver, so
// the destructor puts an empty function in its place before that reference can go stale.
class ScopedProgressHook {
 public:
  ScopedProgressHook(const SurveySteps& steps, const Resolver& resolve) : steps_(steps) {
    if (!steps_.set_progress_hook) return;
    steps_.set_progress_hook([&resolve](int scanned, int total, int found) {
      resolve.call("sweep", "run",
                   fmt::format("{}/{} addresses · {} found so far", scanned, total, found));
    });
  }
  ~ScopedProgressHook() {
    if (steps_.set_progress_hook) steps_.set_progress_hook({});
  }
  ScopedProgressHook(const ScopedProgressHook&) = delete;
  ScopedProgressHook& operator=(const ScopedProgressHook&) = delete;

 private:
  const SurveySteps& steps_;
};

std::string confirm_part(const MychronDevice& device, const DiscoveryRecord* udp) {
  std::string model = udp && !udp->model.empty() ? udp->model
                                                : std::string(descriptor_for(device.kind).label);
  std::string part = device.ip + " " + model;
  if (udp && !udp->device_name.empty()) part += " \"" + udp->device_name + "\"";
  return part;
}

void survey_adapters(SurveyReport& report, const SurveySteps& steps, const Resolver& resolve) {
  // 1. Adapters.
  resolve("adapters", "run", "Reading network adapters…");
  // A failed reading is treated like a computer without adapters: the survey goes on and this step
  // ends in a warning.
  try {
    if (steps.interfaces) report.interfaces = steps.interfaces();
  } catch (...) {
    report.interfaces.clear();
  }
  const auto kept = report.kept();
  const auto dropped = report.dropped();
  std::vector<std::string> parts;
  for (const auto& r : kept)
    parts.push_back(fmt::format("{} {}/{}{}", r.alias, r.ip, r.prefix,
                                r.gateway.empty() ? "" : " (gateway " + r.gateway + ")"));
  for (const auto& r : dropped) parts.push_back(r.alias + " — ignored (" + r.reason + ")");
  // The state depends on the kept adapters alone, so a list of nothing but ignored ones still
  // warns while showing the reason for each.
  resolve("adapters", kept.empty() ? "warn" : "done",
          parts.empty() ? "No IPv4 adapters reported" : join(parts, " · "));
}

void survey_network_kind(SurveyReport& report, const SurveySteps& steps,
                         const Resolver& resolve) {
  // 2. Network: a gateway that answers the AiM probe is a dash's own access point.
  resolve("network", "run", "Recognising the network…");
  bool gateway_is_dash = false;
  const auto kept = report.kept();
  for (const auto& r : kept) {
    // An adapter without a gateway has nothing to ask. The first gateway that answers settles the
    // question and ends the loop; one whose query throws counts as silent.
    if (r.gateway.empty() || !steps.udp_sweep) continue;
    try {
      if (!steps.udp_sweep({r.gateway}, steps.gateway_window_s).empty()) {
        gateway_is_dash = true;
        break;
      }
    } catch (...) {
    }
  }
  report.network = classify_network(kept, gateway_is_dash);
  // Two adapters on the same subnet list it once, in adapter order. This list serves the messages;
  // the sweep step takes no arguments and picks its own subnets.
  std::set<std::string> seen_subnets;
  for (const auto& r : kept)
    if (!r.subnet.empty() && seen_subnets.insert(r.subnet).second) report.subnets.push_back(r.subnet);
  resolve("network", report.network.kind == "none" ? "fail" : "done", report.network.label);
}

void survey_rs3(SurveyReport& report, const SurveySteps& steps, const Resolver& resolve) {
  // 3. Race Studio 3.
  try {
    // A missing check counts as not running, the same as one that throws.
    report.rs3_running = steps.rs3_running && steps.rs3_running();
  } catch (...) {
    report.rs3_running = false;
  }
  if (report.rs3_running)
    resolve("rs3", "warn",
            "Race Studio 3 is running — a dash selected there is busy and will not be found");
  else
    resolve("rs3", "done", "Race Studio 3 not running");
}

// Answers the addresses found.
std::vector<std::string> survey_sweep(SurveyReport& report,
                                      const SurveySteps& steps, const Resolver& resolve) {
  // 5-6. The sweep, over every subnet whatever the configuration restricts.
  const std::string subnet_list = join(report.subnets, ", ");
  resolve("listen", "run", "Listening for dash announcements (UDP/36002, mDNS)…");
  resolve("sweep", "run", "Sweeping " + subnet_list + "…");
  {
    // Both guards end with this block, the hook first and then the configuration, so the user's
    // settings are back before the results are evaluated. The sweep's exceptions are caught inside
    // it and become report.error, with no devices kept.
    ScopedAutoNetwork auto_network(steps);
    ScopedProgressHook hook(steps, resolve);
    try {
      if (steps.sweep) report.devices = steps.sweep();
    } catch (const std::exception& e) {
      report.devices.clear();
      report.error = e.what();
    } catch (...) {
      report.devices.clear();
      report.error = "unknown error";
    }
  }

  // 7. Who answered over UDP.
  std::vector<std::string> found;
  for (const auto& d : report.devices) {
    found.push_back(d.ip);
    if (!steps.udp_identity) continue;
    // Only devices with a UDP identity get an entry, so three devices of which two have one are
    // reported below as 2 answering.
    if (auto udp = steps.udp_identity(d.ip)) report.udp_names[d.ip] = *udp;
  }
  resolve("listen", "done",
          fmt::format("{} dash(es) answered UDP discovery", report.udp_names.size()));

  // 8. The sweep's outcome.
  resolve("sweep", report.devices.empty() ? "warn" : "done",
          "Swept " + subnet_list + " — found " + (found.empty() ? "nothing" : join(found, ", ")) +
              (report.error.empty() ? "" : " (error: " + report.error + ")"));
  return found;
}

void survey_confirmation(SurveyReport& report, const std::vector<std::string>& found,
                         const SurveySteps& steps, const Resolver& resolve) {
  // 9. Port 2000 open but no handshake, and not found otherwise.
  try {
    // Devices found by the sweep are filtered out here, which leaves the addresses that need an
    // explanation of their own.
    const std::set<std::string> found_set(found.begin(), found.end());
    if (steps.port_open_ips)
      for (const auto& ip : steps.port_open_ips())
        if (!found_set.count(ip)) report.port_open_ips.push_back(ip);
  } catch (...) {
    report.port_open_ips.clear();
  }

  // 10. Confirmation.
  if (!report.devices.empty()) {
    std::vector<std::string> confirmed;
    for (const auto& d : report.devices) {
      auto udp = report.udp_names.find(d.ip);
      confirmed.push_back(confirm_part(d, udp == report.udp_names.end() ? nullptr : &udp->second));
    }
    resolve("confirm", "done", join(confirmed, " · "));
  } else if (!report.port_open_ips.empty()) {
    resolve("confirm", "warn",
            join(report.port_open_ips, ", ") +
                " answered on port 2000 but refused the handshake — busy with Race Studio 3?");
  } else {
    resolve("confirm", "warn", "No dash answered");
  }
}

}  // namespace

// The steps run in this order because each feeds the next: the adapters decide the network kind,
// that decides whether to sweep, and the sweep's addresses are needed for the confirmation.
SurveyReport run_survey(const SurveyProgress& progress, const SurveySteps& steps) {
  // A steady clock keeps the elapsed time right even if the system time is changed during the
  // survey.
  const auto started = std::chrono::steady_clock::now();
  auto seconds_since_start = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const Resolver resolve(steps, progress);
  SurveyReport report;

  survey_adapters(report, steps, resolve);
  survey_network_kind(report, steps, resolve);
  survey_rs3(report, steps, resolve);

  // 4. Nothing to sweep.
  if (report.network.kind == "none") {
    // The steps that will not run are still resolved, so none of these three is left without an
    // outcome.
    resolve("listen", "skip", "No network to listen on");
    resolve("sweep", "skip", "No network to sweep");
    resolve("confirm", "skip", "");
    report.elapsed = seconds_since_start();
    return report;
  }

  const std::vector<std::string> found = survey_sweep(report, steps, resolve);
  survey_confirmation(report, found, steps, resolve);

  // 11-12.
  resolve("bluetooth", "skip", "Not checked (no Bluetooth dash support in this build)");
  report.elapsed = seconds_since_start();
  return report;
}

}  // namespace zek
