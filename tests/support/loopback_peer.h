#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"

namespace zek::test {

// A one-connection scripted TCP peer on loopback, for testing receive primitives against
// exact byte timings (split segments, pauses, early close). The script runs on its own
// thread with the accepted stream; the destructor joins it.
class LoopbackPeer {
 public:
  using Script = std::function<void(platform::TcpStream&)>;
  explicit LoopbackPeer(Script script, std::string ip = "127.0.0.1");
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  const std::string& ip() const { return ip_; }
  std::uint16_t port() const { return port_; }
  // Connects a client stream to the peer.
  platform::TcpStream connect() const;

 private:
  std::string ip_;
  std::uint16_t port_ = 0;
  platform::TcpListener listener_;
  std::thread thread_;
};

}  // namespace zek::test
