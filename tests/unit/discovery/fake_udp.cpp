/*
 * Plays a UDP network in memory: sockets share one net object that holds the ports, the dashes,
 * the counters and a record of events. A probe to an answering dash puts that dash's prepared
 * reply into the sender's own inbox, where recv_from picks it up. The net's lock guards the shared
 * state and each socket's lock its inbox and flags. Code that holds both takes the net's first;
 * the reverse order could deadlock.
 */
#include "tests/unit/discovery/fake_udp.h"

#include <algorithm>
#include <cstring>

namespace zek::test {

Bytes aim_reply(const std::string& ip, const std::string& name, const std::string& mac_tail) {
  Bytes b(236, 0);
  b[0] = 236;
  unsigned a[4] = {0, 0, 0, 0};
  std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(a[i]);
  // At most 59 bytes are copied, so offset 79 stays zero and ends even the longest name.
  std::memcpy(b.data() + 20, name.data(), std::min<std::size_t>(name.size(), 59));
  b[101] = static_cast<std::uint8_t>(std::stoul(mac_tail, nullptr, 16));
  const std::string id = "AiM-MYC5-1234";
  std::memcpy(b.data() + 148, id.data(), id.size());
  return b;
}

FakeSocket::~FakeSocket() { close(); }

std::string FakeSocket::bind(std::uint16_t port) {
  std::lock_guard lock(net_.m_);
  // Recorded before the check, so refused attempts count too. Port 0 is never refused and takes
  // the next ephemeral number.
  net_.attempts_.push_back(port);
  if (port != 0 && (net_.held_.count(port) || net_.bound_.count(port))) {
    net_.events_.push_back("refused " + std::to_string(port));
    return "Address already in use";
  }
  port_ = port ? port : net_.next_ephemeral_++;
  net_.bound_.insert(port_);
  net_.open_.push_back(this);
  net_.events_.push_back("bind " + std::to_string(port));
  return {};
}

bool FakeSocket::send_to(ByteView data, const std::string& ip, std::uint16_t port) {
  std::shared_ptr<const Bytes> reply;
  {
    std::lock_guard lock(net_.m_);
    if (port_ == 0) return false;
    // Set afresh on each send from a bound socket, so a later success clears it. A held-back send
    // returns before the probe count goes up.
    blocked_ = port == 36002 && net_.blocked_sends_ > 0;
    if (blocked_) {
      --net_.blocked_sends_;
      return false;
    }
    if (port == 36002 && to_string(data) == "aim-ka") {
      ++net_.probes_;
      auto it = net_.dashes_.find(ip);
      if (it != net_.dashes_.end() && it->second.second) reply = it->second.first;
    }
  }
  // Runs after the net lock is released; the shared pointer keeps the reply alive even if the dash
  // is replaced meanwhile.
  if (reply) deliver(ip, *reply);
  return true;
}

DatagramResult FakeSocket::recv_from(std::uint8_t* buffer, std::size_t max_bytes) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, std::chrono::duration<double>(timeout_s_),
               [this] { return closed_ || fail_ || !inbox_.empty(); });
  DatagramResult r;
  // Comes before the inbox, so a failure overtakes queued datagrams. An injected failure is
  // reported once and the queue survives it; a closed socket keeps failing.
  if (closed_ || fail_) {
    fail_ = false;
    r.status = platform::IoStatus::error;
    r.error = closed_ ? "Bad file descriptor" : "Network is down";
    return r;
  }
  if (inbox_.empty()) {
    r.status = platform::IoStatus::timeout;
    return r;
  }
  auto [from, bytes] = std::move(inbox_.front());
  inbox_.pop_front();
  r.bytes = std::min(max_bytes, bytes.size());
  std::memcpy(buffer, bytes.data(), r.bytes);
  r.from = from;
  return r;
}

void FakeSocket::close() {
  {
    std::lock_guard lock(m_);
    if (closed_) return;
    closed_ = true;
  }
  cv_.notify_all();
  // Taken only after the socket's own lock is dropped, which keeps the lock order.
  std::lock_guard lock(net_.m_);
  auto it = std::find(net_.open_.begin(), net_.open_.end(), this);
  if (it != net_.open_.end()) {
    net_.open_.erase(it);
    net_.bound_.erase(port_);
    // Ephemeral ports are written as 0 to match their "bind 0" event: 50000 gives "close 0".
    net_.events_.push_back("close " + std::to_string(port_ >= 50000 ? 0 : port_));
  }
}

void FakeSocket::deliver(const std::string& from, Bytes bytes) {
  {
    std::lock_guard lock(m_);
    if (closed_) return;
    inbox_.emplace_back(from, std::move(bytes));
  }
  cv_.notify_all();
}

void FakeSocket::fail_next_recv() {
  {
    std::lock_guard lock(m_);
    fail_ = true;
  }
  cv_.notify_all();
}

void FakeNet::hold(std::uint16_t port) {
  std::lock_guard lock(m_);
  // Affects later binds only; a socket already on the port keeps it.
  held_.insert(port);
}

void FakeNet::release(std::uint16_t port) {
  std::lock_guard lock(m_);
  held_.erase(port);
}

void FakeNet::add_dash(const std::string& ip, const std::string& name, bool answering) {
  std::lock_guard lock(m_);
  dashes_[ip] = {std::make_shared<const Bytes>(aim_reply(ip, name)), answering};
}

void FakeNet::set_answering(const std::string& ip, bool answering) {
  std::lock_guard lock(m_);
  // Throws for an address that add_dash never registered.
  dashes_.at(ip).second = answering;
}

bool FakeNet::deliver_to_current(const std::string& from, Bytes bytes) {
  FakeSocket* s = nullptr;
  {
    std::lock_guard lock(m_);
    if (open_.empty()) return false;
    s = open_.back();
    s->deliver(from, std::move(bytes));  // under the net lock: the socket cannot go away
  }
  return true;
}

void FakeNet::fail_current_recv() {
  std::lock_guard lock(m_);
  if (!open_.empty()) open_.back()->fail_next_recv();
}

std::vector<std::string> FakeNet::events() {
  std::lock_guard lock(m_);
  return events_;
}

std::vector<std::uint16_t> FakeNet::bound_ports() {
  std::lock_guard lock(m_);
  // Gives the ports asked for, refused ones included, not those bound now.
  return attempts_;
}

void FakeNet::block_sends(std::size_t count) {
  std::lock_guard lock(m_);
  blocked_sends_ = count;
}

std::size_t FakeNet::probes_sent() {
  std::lock_guard lock(m_);
  return probes_;
}

std::size_t FakeNet::open_sockets() {
  std::lock_guard lock(m_);
  return open_.size();
}

}  // namespace zek::test
