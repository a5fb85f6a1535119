#pragma once

// An in-memory datagram network for the discovery service: ports that can be held by
// "another program", simulated dashes answering the probe, and a record of every bind,
// close and send, in order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/discovery/discovery_socket.h"

namespace zek::test {

Bytes aim_reply(const std::string& ip, const std::string& name, const std::string& mac_tail = "01");

class FakeNet;

class FakeSocket : public DiscoverySocket {
 public:
  explicit FakeSocket(FakeNet& net) : net_(net) {}
  ~FakeSocket() override;
  void set_reuse_address() override { reuse_ = true; }
  std::string bind(std::uint16_t port) override;
  void set_timeout(double seconds) override { timeout_s_ = seconds; }
  bool send_to(ByteView data, const std::string& ip, std::uint16_t port) override;
  DatagramResult recv_from(std::uint8_t* buffer, std::size_t max_bytes) override;
  bool send_was_blocked() const override { return blocked_; }
  std::uint16_t local_port() const override { return port_; }
  void close() override;

  void deliver(const std::string& from, Bytes bytes);
  void fail_next_recv();

 private:
  friend class FakeNet;
  FakeNet& net_;
  bool reuse_ = false;
  double timeout_s_ = 1.0;
  std::uint16_t port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, Bytes>> inbox_;
  bool closed_ = false;
  bool fail_ = false;
  bool blocked_ = false;
};

class FakeNet {
 public:
  DiscoverySocketFactory factory() {
    return [this] { return std::make_unique<FakeSocket>(*this); };
  }

  // Port held by another program: binds to it are refused.
  void hold(std::uint16_t port);
  void release(std::uint16_t port);
  // A dash at ip answering the probe (or staying silent when answering is false).
  void add_dash(const std::string& ip, const std::string& name, bool answering = true);
  void set_answering(const std::string& ip, bool answering);

  // Delivers a datagram to the newest open socket, as if sent from `from`.
  bool deliver_to_current(const std::string& from, Bytes bytes);
  void fail_current_recv();
  // The next `count` probes find the send buffer full (as behind addresses that never answer
  // ARP) and are not sent.
  void block_sends(std::size_t count);

  std::vector<std::string> events();      // "bind 36002", "refused 36002", "close 36002", ...
  std::vector<std::uint16_t> bound_ports();  // every port a bind was attempted on, in order
  std::size_t probes_sent();
  std::size_t open_sockets();

 private:
  friend class FakeSocket;
  std::mutex m_;
  std::set<std::uint16_t> held_;
  std::set<std::uint16_t> bound_;
  std::uint16_t next_ephemeral_ = 50000;
  std::map<std::string, std::pair<std::shared_ptr<const Bytes>, bool>> dashes_;
  std::vector<FakeSocket*> open_;
  std::vector<std::string> events_;
  std::vector<std::uint16_t> attempts_;
  std::size_t probes_ = 0;
  std::size_t blocked_sends_ = 0;
};

}  // namespace zek::test
