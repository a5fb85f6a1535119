// Probing one address: STCP on port 2000 and the lap timer's HTTP probe side by side, STCP
// taking precedence.
#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>
#include <vector>

#include "engine/mychron_downloader.h"
#include "mychron/stcp.h"
#include "platform/tcp_socket.h"

namespace zek {
namespace {

constexpr std::size_t HANDSHAKE_REPLY_BYTES = 28;
constexpr std::size_t VERSION_TAIL_BYTES = 16;
constexpr std::size_t BANNER_MAX_BYTES = 64;

bool has_frame_start(const Bytes& reply) {
  static constexpr std::uint8_t mark[] = {'<', 'h'};
  return std::search(reply.begin(), reply.end(), std::begin(mark), std::end(mark)) != reply.end();
}

}  // namespace

double MychronDownloader::_scan_timeout() const {
  const double t = config_.setting(Settings::scan_timeout, timings_.scan_timeout_s);
  return t > 0 ? t : timings_.scan_timeout_s;
}

bool MychronDownloader::probe_mychron(const std::string& ip, double timeout_s) {
  if (is_busy(ip)) {
    conn_log_->event("probe.skip_active_download", ip);
    return false;
  }
  platform::ensure_sockets_initialised();
  auto connected = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  if (!connected) return false;
  platform::TcpStream& sock = *connected.stream;
  if (!sock.send_all(HANDSHAKE_PACKET(), platform::from_seconds(timeout_s)).ok()) {
    port_open_ips_.set(ip, Bytes{});
    return false;
  }
  Bytes reply = recv_all(sock, HANDSHAKE_REPLY_BYTES, timeout_s);
  if (has_frame_start(reply)) {
    // Drain the version frame so the dash sees a complete exchange before we close.
    if (reply.size() < HANDSHAKE_REPLY_BYTES) recv_all(sock, VERSION_TAIL_BYTES, timeout_s);
    return true;
  }
  const auto status = sock.last_status();
  if (status == platform::IoStatus::reset || status == platform::IoStatus::error) {
    port_open_ips_.set(ip, Bytes{});
    return false;
  }
  // Port open, but nothing there speaks STCP (often Race Studio 3 holding the dash).
  port_open_ips_.set(ip, reply);
  conn_log_->event("probe.port_open_no_stcp", ip,
                  {{"resp_len", static_cast<std::int64_t>(reply.size())}});
  sock.close();

  // Some devices greet unasked: listen on a second connection without sending anything.
  const double banner_s = std::min(timeout_s, timings_.scan_banner_max_s);
  auto second = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(banner_s));
  if (second) {
    Bytes banner(BANNER_MAX_BYTES);
    auto r = second.stream->recv(banner.data(), banner.size(), platform::from_seconds(banner_s));
    if (r.ok() && r.bytes > 0) {
      banner.resize(r.bytes);
      passive_banner_ips_.set(ip, std::move(banner));
    }
  }
  return false;
}

bool MychronDownloader::_quick_ping_mychron(const std::string& ip, double timeout_s) {
  platform::ensure_sockets_initialised();
  auto connected = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  if (!connected) return false;
  if (!connected.stream->send_all(HANDSHAKE_PACKET(), platform::from_seconds(timeout_s)).ok())
    return false;
  return has_frame_start(recv_all(*connected.stream, HANDSHAKE_REPLY_BYTES, timeout_s));
}

std::optional<std::string> MychronDownloader::probe_ip(const std::string& ip) {
  if (scan_cancel_.load()) return std::nullopt;
  if (is_busy(ip)) {
    conn_log_->event("probe.skip_active_download", ip);
    return std::nullopt;
  }
  const double t = _scan_timeout();
  // Every family's probe goes out at once, so an address that answers none costs one
  // timeout, not one per family. Only the sweep's workers call this, after the UDP window
  // has closed, so a dash that answered UDP never sees a probe. The first family in
  // precedence order that answers wins, and every probe is awaited either way: an address
  // is finished when all its probes are, which keeps the addresses in flight within the
  // worker count.
  const auto families = device_families();
  auto answers = [this, &ip, t](const DeviceFamily& family) {
    // No default: a new kind of probe makes the compiler point here.
    switch (family.probe) {
      case FamilyProbe::stcp_handshake:
        return probe_mychron(ip, t);
      case FamilyProbe::http_identity:
        return unigo_probe(ip, std::min(t, timings_.scan_unigo_probe_max_s));
    }
    return false;
  };
  auto can_ask = [this](const DeviceFamily& family) {
    switch (family.probe) {
      case FamilyProbe::stcp_handshake:
        return true;
      case FamilyProbe::http_identity:
        return unigo_driver_ != nullptr;
    }
    return false;
  };
  // The first family is asked on this thread, the others beside it.
  std::vector<std::future<bool>> beside(families.size());
  for (std::size_t i = 1; i < families.size(); ++i) {
    if (!can_ask(families[i])) continue;
    try {
      beside[i] = std::async(std::launch::async, answers, std::cref(families[i]));
    } catch (const std::system_error&) {
      // No thread to spare: this probe runs after the ones before it, as a lone probe would.
    }
  }
  const DeviceFamily* winner = answers(families[0]) ? &families[0] : nullptr;
  for (std::size_t i = 1; i < families.size(); ++i) {
    const bool yes = beside[i].valid() ? beside[i].get() : !winner && answers(families[i]);
    if (yes && !winner) winner = &families[i];
  }
  if (!winner) return std::nullopt;
  registry_.set_kind(ip, winner->kind);
  conn_log_->event("probe.found", ip, {{"type", std::string(winner->word)}});
  return ip;
}

bool MychronDownloader::unigo_probe(const std::string& ip, double timeout_s) const {
  try {
    return unigo_driver_ && unigo_driver_->probe(ip, timeout_s);
  } catch (...) {
    return false;  // a probe never raises: any failure is "no answer"
  }
}

MychronDevice MychronDownloader::_device_for(const std::string& ip) const {
  MychronDevice device(ip);
  device.kind = registry_.kind_or_mychron(ip);
  return device;
}

std::vector<MychronDevice> MychronDownloader::found_devices() const {
  std::lock_guard lock(devices_mutex_);
  return devices_;
}

void MychronDownloader::set_found_devices(std::vector<MychronDevice> devices) {
  std::lock_guard lock(devices_mutex_);
  devices_ = std::move(devices);
}

}  // namespace zek
