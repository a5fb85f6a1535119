// Sweeping a list of addresses: one UDP pass over all of them, then TCP probes of the rest
// on a pool of workers.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <fmt/format.h>

#include "engine/mychron_downloader.h"
#include "engine/support/console.h"

namespace zek {
namespace {

constexpr int PROGRESS_EVERY = 25;

std::string udp_label(const DiscoveryRecord& r) {
  if (!r.device_name.empty()) return r.device_name;
  if (!r.full_id.empty()) return r.full_id;
  return std::string(udp_answering_family().label);
}

}  // namespace

void MychronDownloader::_record_udp_reply(const std::string& ip, const DiscoveryRecord& record) {
  registry_.set_udp_identity(ip, record);
  registry_.set_kind(ip, udp_answering_family().kind);
  // A sweep keeps only the replies of the addresses it probed, within its window.
  reconcile_device_identity(ip, record.mac, UdpEvidence::answered_probe);
}

std::vector<std::string> MychronDownloader::_probe_ip_list(const std::vector<std::string>& ips,
                                                           std::optional<int> workers) {
  const int threads =
      std::max(1, workers.value_or(static_cast<int>(config_.setting(Settings::scan_threads))));
  conn_log_->event("scan.start", {},
                  {{"count", static_cast<std::int64_t>(ips.size())}, {"threads", threads}});

  // UDP first: a dash that answers it is never probed over TCP.
  std::vector<std::string> found;
  std::vector<std::string> remaining;
  const auto replies = udp_sweep(ips);
  for (const auto& ip : ips) {
    auto it = replies.find(ip);
    if (it == replies.end() ||
        std::find(found.begin(), found.end(), ip) != found.end()) {
      if (it == replies.end()) remaining.push_back(ip);
      continue;
    }
    _record_udp_reply(ip, it->second);
    found.push_back(ip);
    console::line(success("Found " + std::string(udp_answering_family().label) + " at " + ip +
                          " (" + udp_label(it->second) + ") [UDP]"));
  }

  std::mutex mutex;  // guards found, finished and the console lines below
  int finished = 0;
  bool progress_open = false;
  const int total = static_cast<int>(remaining.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < remaining.size(); i = next++) {
      const std::string& ip = remaining[i];
      const auto hit = probe_ip(ip);
      std::lock_guard lock(mutex);
      ++finished;
      if (hit) found.push_back(ip);
      if (scan_progress_cb_) {
        try {
          scan_progress_cb_(finished, total, static_cast<int>(found.size()));
        } catch (...) {
          // the survey's display must never end a sweep
        }
      }
      if (finished % PROGRESS_EVERY == 0 || finished == total) {
        console::progress(
            fmt::format("   {} ({}/{} IPs)", progress_bar(finished, total), finished, total));
        progress_open = true;
      }
      if (hit) {
        if (progress_open) console::blank();
        progress_open = false;
        const DeviceFamily& family = descriptor_for(registry_.kind_or_mychron(ip));
        console::line(success("Found " + std::string(family.label) + " at " + ip + "!"));
      }
    }
  };
  std::vector<std::thread> pool;
  const int pool_size = std::min<int>(threads, total);
  for (int k = 0; k < pool_size; ++k) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  console::blank();

  conn_log_->event("scan.done", {},
                  {{"found", static_cast<std::int64_t>(found.size())},
                   {"probed", static_cast<std::int64_t>(ips.size())}});
  return found;
}

}  // namespace zek
