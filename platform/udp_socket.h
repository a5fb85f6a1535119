#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek::platform {

// One side of a datagram exchange: dotted IPv4 text and a port.
struct UdpEndpoint {
  std::string ip;
  std::uint16_t port = 0;
  bool operator==(const UdpEndpoint&) const = default;
};

struct UdpOptions {
  // Lets several sockets share a port (a socket on 0.0.0.0:P beside one on a.b.c.d:P).
  bool reuse_address = false;
  bool broadcast = false;
};

// An IPv4 datagram socket. Move-only; closes on destruction. Results, not exceptions,
// with the same IoStatus vocabulary as the stream layer.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates a socket, applies the options and binds ip:port (empty ip or "0.0.0.0" = all
  // local addresses, port 0 = an ephemeral port). Empty on failure; error_code gets the
  // OS error.
  static std::optional<UdpSocket> bind(const std::string& ip, std::uint16_t port,
                                       UdpOptions options = {}, int* error_code = nullptr);

  // Sends one datagram. ok means the whole datagram left.
  IoResult send_to(ByteView data, const UdpEndpoint& to);

  // Waits up to the timeout for one datagram and copies at most max_bytes of it (the rest
  // of a longer datagram is lost). `from` receives the sender. A reset status is the ICMP
  // "port unreachable" report some systems deliver for an earlier send.
  IoResult recv_from(std::uint8_t* buffer, std::size_t max_bytes,
                     std::chrono::milliseconds timeout, UdpEndpoint* from = nullptr);

  bool is_open() const;
  void close();
  std::uint16_t local_port() const;
  std::string local_address() const;
  // For platform-level extensions of this socket (socket options); never for I/O elsewhere.
  std::intptr_t native_handle() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace zek::platform
