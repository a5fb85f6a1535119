/*
 * Binds and listens in the constructor, then accepts on a background thread, so connect() can be
 * called as soon as the object exists.
 */
#include "tests/support/loopback_peer.h"

#include <stdexcept>

namespace zek::test {

LoopbackPeer::LoopbackPeer(Script script, std::string ip) : ip_(std::move(ip)) {
  auto l = platform::TcpListener::listen(ip_, 0);
  if (!l) throw std::runtime_error("cannot listen on " + ip_);
  listener_ = std::move(*l);
  port_ = listener_.port();
  thread_ = std::thread([this, script = std::move(script)] {
    // If no client arrives within ten seconds the script never runs, and the destructor's join can
    // return.
    auto conn = listener_.accept(std::chrono::seconds(10));
    if (conn) script(*conn);
  });
}

LoopbackPeer::~LoopbackPeer() {
  if (thread_.joinable()) thread_.join();
}

platform::TcpStream LoopbackPeer::connect() const {
  auto r = platform::TcpStream::connect(ip_, port_, std::chrono::seconds(5));
  if (!r) throw std::runtime_error("cannot connect to loopback peer");
  return std::move(*r.stream);
}

}  // namespace zek::test
