// The full scan: every planned address of the chosen subnets (or a given owned list), with
// the lap timers' mDNS announcements heard alongside.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>
#include <fmt/format.h>

#include "engine/discovery/family_probes.h"
#include "engine/discovery/scan_plan.h"
#include "engine/mychron_downloader.h"
#include "engine/support/log_event.h"
#include "engine/support/text.h"
#include "platform/ipv4.h"

namespace zek {
namespace {

// An absent, empty or "auto" value in any letter case means that the caller expressed no choice.
bool is_auto(const std::optional<std::string>& subnet) {
  return !subnet || subnet->empty() || ascii_lower(*subnet) == "auto";
}

std::string preferred_label(const std::string& preferred) {
  if (preferred == "auto") return "all interfaces";
  if (preferred == "ethernet") return "Ethernet only";
  if (preferred == "wifi") return "Wi-Fi only";
  return preferred;
}

// A value that is not an array gives an empty list and entries that are not strings are skipped,
// so a malformed setting does not stop a scan.
std::vector<std::string> string_list(const nlohmann::ordered_json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& v : value)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The lap timers' mDNS listener running beside a sweep. Stopped and joined however the
// scan ends.
class MdnsListener {
 public:
  // Only senders inside one of `subnets` become candidates: an answer from anywhere else
  // would send a probe to any address a peer names.
  MdnsListener(double listen_s, std::vector<std::string> iface_ips,
               unigo::MdnsSocketFactory factory, const std::atomic<bool>& scan_cancel,
               const std::vector<std::string>& subnets)
      : scan_cancel_(scan_cancel) {
    // Parsed before the thread starts and then moved into it, so the thread does not depend on the
    // caller's list. A subnet that does not parse is dropped, and no sender can match it.
    std::vector<platform::Ipv4Network> nets;
    for (const auto& s : subnets)
      if (auto n = platform::parse_ipv4_network(s)) nets.push_back(*n);
    // Started in the constructor body, once the flags, mutex and condition variable it uses
    // through this are initialised.
    thread_ = std::thread([this, listen_s, ifaces = std::move(iface_ips),
                           factory = std::move(factory), nets = std::move(nets)] {
      auto inside = [&nets](const std::string& sender) {
        const auto ip = platform::parse_ipv4(sender);
        return ip && std::any_of(nets.begin(), nets.end(),
                                 [&](const platform::Ipv4Network& n) { return n.contains(*ip); });
      };
      // Listening happens without the mutex. Two flags can end it: stop_ when this object is
      // destroyed, scan_cancel_ when the whole scan is cancelled.
      auto found = unigo::unigo_mdns_discover(
          listen_s, [this] { return stop_.load() || scan_cancel_.load(); }, ifaces, factory,
          inside);
      // The result and done_ change under one lock, so wait sees either both or neither.
      std::lock_guard lock(mutex_);
      candidates_ = std::move(found);
      done_ = true;
      cv_.notify_all();
    });
  }
  // The thread uses this object's members, so it must be joined before they go away. Setting stop_
  // first asks it to finish early instead of listening for its full time.
  ~MdnsListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The candidates heard, waiting at most wait_s for the listener to finish.
  std::set<std::string> wait(double wait_s) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a listener that finished before this call. On a timeout the set is
    // still empty, because candidates are published only at the end of listening.
    cv_.wait_for(lock, std::chrono::duration<double>(wait_s), [this] { return done_; });
    return candidates_;
  }

 private:
  const std::atomic<bool>& scan_cancel_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::set<std::string> candidates_;
  std::thread thread_;
};

// The subnets to sweep: the caller's, else the configured one, else those of the adapters
// (printed as found). Empty, after saying so, when no adapter is up.
std::vector<std::string> scan_subnets(const std::optional<std::string>& subnet,
                                      const ConfigStore& config, const NetworkQueries& queries) {
  // Held as an optional so that is_auto can judge it the same way as the caller's subnet.
  const std::optional<std::string> configured = config.setting(Settings::subnet);
  if (!is_auto(subnet)) return {*subnet};
  if (!is_auto(configured)) return {*configured};
  const std::string preferred = ascii_lower(config.setting(Settings::preferred_interface));
  log_heading("scan.detect", "🔍 Auto-detecting network interfaces...");
  log_line("scan.preferred", Tone::plain, "Preferred: " + preferred_label(preferred));
  std::vector<std::string> subnets = detect_subnets(preferred, queries);
  log_line("scan.interfaces", Tone::plain, fmt::format("Found {} interface(s):", subnets.size()));
  for (const auto& s : subnets) log_line("scan.interface", Tone::plain, "• " + s, LOG_ITEM_INDENT);
  if (subnets.empty()) {
    log_line("scan.no_interface", Tone::warning, "No active network interfaces found!");
    log_line("scan.no_interface_hint", Tone::info, "Make sure WiFi is connected to the Mychron network.");
  }
  return subnets;
}

// One subnet's addresses in probing order: the planned ones plus the known ones, with the
// cached dashes first so they show up at once.
std::vector<std::string> ordered_scan_plan(const std::string& net,
                                           const std::optional<std::string>& own_ip,
                                           const std::vector<std::string>& cached,
                                           const std::vector<std::string>& known) {
  // A malformed subnet text throws std::invalid_argument from here out through scan_network; the
  // sweep lock and the mDNS listener are then released by their destructors.
  auto [plan, note] = plan_scan_ips(net, own_ip, cached);
  if (plan.size() > PLAIN_HOST_LIMIT)
    log_line("scan.large_subnet", Tone::info,
             fmt::format("Large subnet — covering all {} addresses", plan.size()));
  if (note) log_line("scan.plan_cut", Tone::warning, *note);
  // Known addresses are appended after the planned ones, even past the plan's budget and whatever
  // subnet they belong to. With two subnets the same known address can therefore be in both lists.
  std::set<std::string> listed(plan.begin(), plan.end());
  for (const auto& ip : known)
    if (listed.insert(ip).second) plan.push_back(ip);
  // With a plan of .1, .2, .3, a cached .3 and a known .9, the order becomes .3, .1, .2, .9. A
  // cached address that is neither planned nor known is not added; it only moves listed ones
  // forward.
  std::vector<std::string> ordered;
  std::set<std::string> taken;
  for (const auto& ip : cached)
    if (listed.count(ip) && taken.insert(ip).second) ordered.push_back(ip);
  for (const auto& ip : plan)
    if (!taken.count(ip)) ordered.push_back(ip);
  return ordered;
}

// Lap timers heard over mDNS that no probe found: each is confirmed by its HTTP probe
// before it counts, all at once on the poller (there are at most MDNS_MAX_CANDIDATES). Busy addresses
// are left alone. Confirmed ones are added in address order.
void confirm_mdns_candidates(MychronDownloader& engine, const std::set<std::string>& candidates,
                             std::vector<std::string>& found) {
  std::vector<std::string> todo;
  std::vector<MychronDownloader::ProbeMark> marks;  // held until the confirmations end
  for (const auto& ip : candidates) {
    if (std::find(found.begin(), found.end(), ip) != found.end()) continue;
    auto mark = engine.try_probe_mark(ip);
    if (!mark) {
      engine.conn_log()->event("probe.skip_active_download", ip);
      continue;
    }
    marks.push_back(std::move(*mark));
    todo.push_back(ip);
  }
  // Sized before any probe is added, because the callbacks write into it by index through a
  // reference. An entry whose callback does not report a yes stays 0 and is not counted as found.
  std::vector<char> confirmed(todo.size(), 0);
  // Without a driver no probe can run, so no candidate is confirmed or added.
  if (const auto& driver = engine.unigo_driver()) {
    Prober prober(todo.size(), [&engine] { return engine.scan_cancelled(); });
    for (std::size_t i = 0; i < todo.size(); ++i) {
      std::vector<std::unique_ptr<ProbeStep>> steps;
      steps.push_back(http_identity_probe(driver, todo[i], engine.timings().scan_mdns_confirm_s));
      prober.add(std::make_unique<AddressProbe>(
          std::move(steps), AddressProbe::Order::together,
          [&confirmed, i](std::optional<std::size_t> yes) { confirmed[i] = yes ? 1 : 0; }));
    }
    prober.run();
  }
  const DeviceFamily& family = mdns_announcing_family();
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (!confirmed[i]) continue;
    const std::string& ip = todo[i];
    // The kind is recorded before scan_network builds the device for this address.
    engine.registry().set_kind(ip, family.kind);
    engine.conn_log()->event("probe.found", ip,
                             {{"type", std::string(family.word) + "-mdns"}});
    log_line("scan.found_mdns", Tone::success,
             "Found " + std::string(family.label) + " at " + ip + " [mDNS]");
    found.push_back(ip);
  }
}

}  // namespace

// The device list is replaced by this scan's result, but the cached addresses only grow: a cached
// .5 and a found .7 leave both, so a dash that is switched off now is still probed early next
// time.
void MychronDownloader::_store_scan_result(const std::vector<std::string>& found,
                                           std::vector<MychronDevice> devices) {
  set_found_devices(std::move(devices));
  edit_config([&](Json& config) {
    std::set<std::string> cached;
    for (const auto& ip : string_list(config.value("cached_device_ips", Json::array())))
      cached.insert(ip);
    cached.insert(found.begin(), found.end());
    config["cached_device_ips"] = std::vector<std::string>(cached.begin(), cached.end());
  });
  persist_detected_types();
  save_config();
}

// One sweep runs at a time, under sweep_lock_ until return. With skip_if_busy a second caller gets
// an empty list at once and the stored devices stay untouched; otherwise it waits its turn.
std::vector<MychronDevice> MychronDownloader::scan_network(
    std::optional<std::string> subnet, bool update_state,
    std::optional<std::vector<std::string>> restrict_to_ips, bool skip_if_busy) {
  std::unique_lock sweep(sweep_lock_, std::defer_lock);
  if (skip_if_busy) {
    if (!sweep.try_lock()) {
      conn_log_->event("scan.skip_busy");
      return {};
    }
  } else {
    sweep.lock();
  }
  // Reset only after the lock is held. Done earlier, it would wipe out a cancel meant for the
  // sweep still running, and clearing the two lists would take away that sweep's results.
  scan_cancel_ = false;
  port_open_ips_.clear();
  passive_banner_ips_.clear();
  const int at_once = probes_in_flight_for(config_, *conn_log_);

  // An empty list counts as no restriction and leads to the full scan. This branch probes just the
  // given addresses and starts no mDNS listener.
  if (restrict_to_ips && !restrict_to_ips->empty()) {
    log_heading("scan.owned", "🔍 Scanning owned dashes only...");
    log_line("scan.owned", Tone::plain, fmt::format("{} IP(s) in owned_ips list", restrict_to_ips->size()));
    const auto found = _probe_ip_list(*restrict_to_ips, at_once);
    std::vector<MychronDevice> devices;
    for (const auto& ip : found) devices.push_back(_device_for(ip));
    if (update_state) _store_scan_result(found, devices);
    return devices;
  }

  const NetworkQueries& queries = network_queries_ ? *network_queries_ : NetworkQueries::system();
  const std::vector<std::string> subnets = scan_subnets(subnet, config_, queries);
  // Returns before anything is stored, so having no adapter up does not erase the devices found
  // earlier.
  if (subnets.empty()) return {};

  // Started before the first sweep so that it hears announcements during the probing. Being
  // declared after the sweep lock, it is destroyed first: its thread has ended before another scan
  // can start and reset scan_cancel_.
  std::optional<MdnsListener> mdns;
  if (config_.setting(Settings::enable_mdns_discovery))
    mdns.emplace(timings_.scan_mdns_listen_s, local_iface_ips(subnets, queries),
                 mdns_socket_factory_, scan_cancel_, subnets);

  const auto cached = string_list(config_.setting(Settings::cached_device_ips));
  const auto known = string_list(config_.setting(Settings::known_ips));
  std::vector<std::string> found;
  for (const auto& net : subnets) {
    log_heading("scan.subnet", "🔍 Scanning network for Mychron devices...");
    log_line("scan.subnet", Tone::plain, "Subnet: ", LOG_OP_INDENT, net);
    const std::vector<std::string> ordered =
        ordered_scan_plan(net, own_ip_in(net, queries), cached, known);

    // Used for the log line only: 40 at once over 10 addresses is reported as 10.
    const int in_flight = std::min<int>(at_once, static_cast<int>(ordered.size()));
    log_line("scan.sweeping", Tone::plain,
             fmt::format("Scanning {} addresses ({} at once)...", ordered.size(), in_flight));
    for (auto& ip : _probe_ip_list(ordered, at_once)) found.push_back(std::move(ip));
    log_blank("scan.subnet");
  }

  // Runs after all the subnets, when found is complete, so that a lap timer already found by a
  // probe is not probed again.
  if (mdns) confirm_mdns_candidates(*this, mdns->wait(timings_.scan_mdns_wait_s), found);

  log_line("scan.complete", Tone::info, fmt::format("Scan complete. Found {} device(s).", found.size()));
  // An address can be in found more than once when it was listed for several subnets; the set
  // gives one device for each.
  const std::set<std::string> distinct(found.begin(), found.end());
  std::vector<MychronDevice> devices;
  for (const auto& ip : distinct) devices.push_back(_device_for(ip));
  if (update_state) _store_scan_result(found, devices);
  return devices;
}

}  // namespace zek
