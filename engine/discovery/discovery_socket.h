#pragma once

// The datagram socket the discovery code talks through, behind a small interface so the
// service can be driven by an in-memory network in tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek {

struct DatagramResult {
  platform::IoStatus status = platform::IoStatus::ok;  // timeout and reset are not failures
  std::size_t bytes = 0;
  std::string from;   // sender's address
  std::string error;  // text of any other failure
};

class DiscoverySocket {
 public:
  virtual ~DiscoverySocket() = default;
  // Before bind: let other sockets share the port.
  virtual void set_reuse_address() = 0;
  // Binds all local addresses on the port (0 = ephemeral). Empty text on success, else why not.
  virtual std::string bind(std::uint16_t port) = 0;
  virtual void set_timeout(double seconds) = 0;
  virtual bool send_to(ByteView data, const std::string& ip, std::uint16_t port) = 0;
  // The last send failed because the socket's send buffer stayed full. Datagrams to
  // addresses that do not answer ARP wait there for seconds, so a sweep of a quiet subnet
  // fills it; the senders try again later instead of giving up on the address.
  virtual bool send_was_blocked() const { return false; }
  // One datagram within the timeout; at most max_bytes of it are kept.
  virtual DatagramResult recv_from(std::uint8_t* buffer, std::size_t max_bytes) = 0;
  virtual std::uint16_t local_port() const = 0;
  // Safe while another thread is receiving: it returns within its timeout and later calls fail.
  virtual void close() = 0;
};

using DiscoverySocketFactory = std::function<std::unique_ptr<DiscoverySocket>()>;

// A real IPv4 datagram socket bound on the given local address ("" = all addresses).
// Tests bind a loopback address of their own so that parallel runs never share a port.
std::unique_ptr<DiscoverySocket> make_discovery_socket(std::string local_ip = {});

}  // namespace zek
