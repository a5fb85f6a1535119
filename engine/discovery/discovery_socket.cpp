#include "engine/discovery/discovery_socket.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/udp_socket.h"

namespace zek {
namespace {

// bind reports success as empty text, so a failure without a code still needs words of its own.
std::string error_text(int code) {
  return code ? std::system_category().message(code) : std::string("socket error");
}

// The platform socket with a close that waits for a receive in progress on another thread
// (at most one socket timeout), so the descriptor is never closed under a running call and
// can never be reused by another socket while that call still holds its number.
class PlatformDiscoverySocket : public DiscoverySocket {
 public:
  explicit PlatformDiscoverySocket(std::string local_ip) : local_ip_(std::move(local_ip)) {}
  ~PlatformDiscoverySocket() override { close(); }

  // Only remembered here; it takes effect when bind builds its options, so a later call changes
  // nothing.
  void set_reuse_address() override { reuse_ = true; }

  std::string bind(std::uint16_t port) override {
    std::lock_guard lock(m_);
    if (closed_) return "socket closed";
    int err = 0;
    platform::UdpOptions options;
    options.reuse_address = reuse_;
    socket_ = platform::UdpSocket::bind(local_ip_, port, options, &err);
    return socket_ ? std::string() : error_text(err);
  }

  void set_timeout(double seconds) override { timeout_ = platform::from_seconds(seconds); }

  bool send_to(ByteView data, const std::string& ip, std::uint16_t port) override {
    if (!enter()) return false;
    const auto sent = socket_->send_to(data, platform::UdpEndpoint{ip, port});
    blocked_ = sent.status == platform::IoStatus::timeout;
    leave();
    return sent.ok();
  }
  bool send_was_blocked() const override { return blocked_; }

  DatagramResult recv_from(std::uint8_t* buffer, std::size_t max_bytes) override {
    DatagramResult r;
    if (!enter()) {
      r.status = platform::IoStatus::error;
      r.error = "socket closed";
      return r;
    }
    platform::UdpEndpoint from;
    auto io = socket_->recv_from(buffer, max_bytes, timeout_, &from);
    leave();
    r.status = io.status;
    r.bytes = io.bytes;
    r.from = from.ip;
    if (io.status == platform::IoStatus::error) r.error = error_text(io.error_code);
    return r;
  }

  std::uint16_t local_port() const override {
    std::lock_guard lock(m_);
    return socket_ ? socket_->local_port() : 0;
  }

  void close() override {
    std::unique_lock lock(m_);
    // Set before the wait, so enter() refuses newcomers and busy_ can only fall. The wait gives up
    // m_, which leave() needs.
    closed_ = true;
    idle_.wait(lock, [this] { return busy_ == 0; });
    if (socket_) socket_->close();
  }

 private:
  // Each true result must be paired with one leave(), or close() waits forever.
  bool enter() {
    std::lock_guard lock(m_);
    if (closed_ || !socket_) return false;
    ++busy_;
    return true;
  }
  void leave() {
    std::lock_guard lock(m_);
    if (--busy_ == 0) idle_.notify_all();
  }

  const std::string local_ip_;
  bool reuse_ = false;
  std::chrono::milliseconds timeout_{500};
  mutable std::mutex m_;
  std::condition_variable idle_;
  int busy_ = 0;
  bool closed_ = false;
  std::optional<platform::UdpSocket> socket_;
  std::atomic<bool> blocked_{false};
};

}  // namespace

std::unique_ptr<DiscoverySocket> make_discovery_socket(std::string local_ip) {
  return std::make_unique<PlatformDiscoverySocket>(std::move(local_ip));
}

}  // namespace zek
