// Probing one address: STCP on port 2000 and the lap timer's HTTP probe side by side, STCP
// taking precedence.
#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>

#include "engine/mychron_downloader.h"
#include "engine/protocol/stcp.h"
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
  const double t = config_.number(Settings::scan_timeout.key, timings_.scan_timeout_s);
  return t > 0 ? t : timings_.scan_timeout_s;
}

bool MychronDownloader::_probe_mychron(const std::string& ip, double timeout_s) {
  if (_is_busy(ip)) {
    conn_log_->event("probe.skip_active_download", ip);
    return false;
  }
  platform::ensure_sockets_initialised();
  auto connected = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  if (!connected) return false;
  platform::TcpStream& sock = *connected.stream;
  if (!sock.send_all(HANDSHAKE_PACKET(), platform::from_seconds(timeout_s)).ok()) {
    _port_open_ips.set(ip, Bytes{});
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
    _port_open_ips.set(ip, Bytes{});
    return false;
  }
  // Port open, but nothing there speaks STCP (often Race Studio 3 holding the dash).
  _port_open_ips.set(ip, reply);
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
      _passive_banner_ips.set(ip, std::move(banner));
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

std::optional<std::string> MychronDownloader::_probe_ip(const std::string& ip) {
  if (_scan_cancel.load()) return std::nullopt;
  if (_is_busy(ip)) {
    conn_log_->event("probe.skip_active_download", ip);
    return std::nullopt;
  }
  const double t = _scan_timeout();
  const double http_s = std::min(t, timings_.scan_unigo_probe_max_s);
  // Both probes go out at once, so an address that answers neither costs one timeout, not
  // two. Only the sweep's workers call this, after the UDP window has closed, so a dash that
  // answered UDP never sees either probe. The HTTP answer counts only when STCP said no, and
  // it is awaited either way: an address is finished when both probes are, which keeps the
  // addresses in flight within the worker count.
  std::future<bool> http;
  if (unigo_driver_) {
    try {
      http = std::async(std::launch::async, [this, &ip, http_s] { return _unigo_probe(ip, http_s); });
    } catch (const std::system_error&) {
      // No thread to spare: the HTTP probe runs after STCP, as a lone probe would.
    }
  }
  const bool mychron = _probe_mychron(ip, t);
  const bool unigo = http.valid() ? http.get() : !mychron && _unigo_probe(ip, http_s);
  auto found = [this, &ip](DeviceKind kind) {
    registry_.set_kind(ip, kind);
    conn_log_->event("probe.found", ip, {{"type", std::string(descriptor_for(kind).word)}});
    return ip;
  };
  if (mychron) return found(DeviceKind::mychron);
  if (unigo) return found(DeviceKind::unigo);
  return std::nullopt;
}

bool MychronDownloader::_unigo_probe(const std::string& ip, double timeout_s) const {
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
