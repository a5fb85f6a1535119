#pragma once

// An IPv4 datagram socket with what multicast service discovery needs: address (and, where
// the OS has it, port) reuse so several listeners share 5353, group membership per
// interface, the outgoing multicast interface chosen by address, and receives with a time
// limit. Results, not exceptions.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek::platform {

struct UdpReceive {
  IoStatus status = IoStatus::ok;  // ok, timeout or error
  std::size_t bytes = 0;           // datagram length (cut to the buffer when longer)
  std::string from_ip;
  std::uint16_t from_port = 0;
  int error_code = 0;
  bool ok() const { return status == IoStatus::ok; }
};

class UdpMulticastSocket {
 public:
  UdpMulticastSocket() = default;
  ~UdpMulticastSocket();
  UdpMulticastSocket(UdpMulticastSocket&& other) noexcept;
  UdpMulticastSocket& operator=(UdpMulticastSocket&& other) noexcept;
  UdpMulticastSocket(const UdpMulticastSocket&) = delete;
  UdpMulticastSocket& operator=(const UdpMulticastSocket&) = delete;

  // A fresh unbound socket; empty on failure.
  static std::optional<UdpMulticastSocket> open(int* error_code = nullptr);

  // SO_REUSEADDR, plus SO_REUSEPORT where it exists. Errors are ignored: reuse only helps.
  void allow_reuse();
  // Binds ip:port ("" or "0.0.0.0" = all addresses; port 0 = ephemeral).
  bool bind(const std::string& ip, std::uint16_t port, int* error_code = nullptr);
  std::uint16_t local_port() const;

  // Joins the group on the interface that owns iface_ip ("0.0.0.0" = the default one).
  bool join_group(const std::string& group, const std::string& iface_ip);
  // Multicast sends leave through the interface that owns iface_ip ("0.0.0.0" = default route).
  bool set_multicast_interface(const std::string& iface_ip);
  bool set_multicast_ttl(int ttl);
  bool set_multicast_loop(bool on);

  IoResult send_to(ByteView data, const std::string& ip, std::uint16_t port);
  // Waits up to the timeout for one datagram.
  UdpReceive receive_from(std::uint8_t* buffer, std::size_t max_bytes,
                          std::chrono::milliseconds timeout);

  bool is_open() const { return handle_ != -1; }
  void close();

 private:
  explicit UdpMulticastSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace zek::platform
