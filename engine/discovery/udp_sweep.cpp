// The engine's AiM UDP sweep: the fast first tier of every scan and quick ping.
#include <chrono>
#include <set>
#include <fmt/format.h>

#include "engine/discovery/aim_udp.h"
#include "engine/discovery/aim_udp_service.h"
#include "engine/mychron_downloader.h"
#include "engine/support/log_event.h"

namespace zek {
namespace {

std::string bind_warning(const std::string& cause) {
  return fmt::format(
      "UDP/{} bind failed ({}); skipping UDP discovery. Original Mychron 5 may not be detected. "
      "Close Race Studio 3 (or any other instance of this app) to enable.",
      AIM_DISCOVERY_PORT, cause);
}

}  // namespace

std::shared_ptr<AimUdpService> MychronDownloader::udp_service() const {
  std::lock_guard lock(udp_service_mutex_);
  return udp_service_;
}

bool MychronDownloader::udp_reply_answered_probe(const std::string& ip) const {
  auto service = udp_service();
  return service && service->answered_probe(ip);
}

void MychronDownloader::set_udp_service(std::shared_ptr<AimUdpService> service) {
  std::lock_guard lock(udp_service_mutex_);
  udp_service_ = std::move(service);
}

std::map<std::string, DiscoveryRecord> MychronDownloader::udp_sweep(
    const std::vector<std::string>& addresses, std::optional<double> timeout_s) {
  std::map<std::string, DiscoveryRecord> found;
  const double window = timeout_s.value_or(timings_.udp_sweep_window_s);
  if (addresses.empty() || !config_.setting(Settings::enable_udp_discovery)) return found;
  auto cancelled = [this] { return scan_cancel_.load(); };

  // Two sockets of ours on one port would steal each other's replies: while the service
  // runs, every sweep goes through it.
  if (auto service = udp_service(); service && service->started()) {
    if (service->available() != true) {
      conn_log_->event("udp.bind_failed", {},
                      {{"port", AIM_DISCOVERY_PORT}, {"error", "held by another program"},
                       {"via", "sweep"}});
      if (!udp_bind_warned_.exchange(true))
        log_line("udp.bind_failed", Tone::warning, bind_warning("port in use"));
      return found;
    }
    return service->collect(addresses, window, cancelled);
  }

  std::unique_ptr<DiscoverySocket> socket = udp_socket_factory_ ? udp_socket_factory_() : nullptr;
  std::string error = socket ? "" : "socket could not be created";
  if (socket) {
    socket->set_reuse_address();
    error = socket->bind(AIM_DISCOVERY_PORT);
  }
  if (!error.empty()) {
    conn_log_->event("udp.bind_failed", {},
                    {{"port", AIM_DISCOVERY_PORT}, {"error", error.substr(0, 60)}});
    if (!udp_bind_warned_.exchange(true))
      log_line("udp.bind_failed", Tone::warning, bind_warning(error));
    if (socket) socket->close();
    return found;
  }
  socket->set_timeout(0.1);
  const ByteView probe(reinterpret_cast<const std::uint8_t*>(AIM_DISCOVERY_PROBE.data()),
                       AIM_DISCOVERY_PROBE.size());
  // A failed send skips that address, unless the send buffer was full: then the rest go out
  // as it drains, while the window is open.
  std::size_t next = 0;
  auto send_more = [&] {
    for (; next < addresses.size() && !cancelled(); ++next)
      if (!socket->send_to(probe, addresses[next], AIM_DISCOVERY_PORT) && socket->send_was_blocked())
        return;
  };
  send_more();
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(window));
  std::vector<std::uint8_t> buffer(AIM_UDP_RECV_BUFFER);
  // Once every probed address has answered there is nothing left to wait for.
  const std::set<std::string> wanted(addresses.begin(), addresses.end());
  std::size_t answered = 0;
  while (std::chrono::steady_clock::now() < until && !cancelled() && answered < wanted.size()) {
    if (next < addresses.size()) send_more();
    auto r = socket->recv_from(buffer.data(), buffer.size());
    if (r.status == platform::IoStatus::timeout || r.status == platform::IoStatus::reset) continue;
    if (r.status != platform::IoStatus::ok) break;
    // Only an answer to one of these probes is evidence; a reply from anywhere else was sent
    // unasked, and anyone can send one with any dash's MAC.
    if (!wanted.count(r.from)) continue;
    if (auto record = parse_aim_udp_response(ByteView(buffer.data(), r.bytes))) {
      if (!found.count(r.from)) ++answered;
      found.insert_or_assign(r.from, *record);
    }
  }
  socket->close();
  return found;
}

}  // namespace zek
