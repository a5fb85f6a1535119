#include "engine/discovery/aim_udp_service.h"

#include <algorithm>
#include <chrono>

#include "engine/discovery/race_studio.h"
#include "engine/store/device_registry.h"
#include "platform/thread_name.h"

namespace zek {
namespace {

std::string first_chars(const std::string& text, std::size_t n) { return text.substr(0, n); }

// How long a reply is kept for a collect once the map of replies is full; far longer than
// any collect waits.
constexpr double REPLY_KEEP_S = 60.0;

std::chrono::nanoseconds as_duration(double seconds) {
  if (seconds <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

}  // namespace

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AimUdpService::AimUdpService(std::shared_ptr<ConnLog> log, DeviceRegistry& registry)
    : AimUdpService(std::move(log), registry, Options{}) {}

AimUdpService::AimUdpService(std::shared_ptr<ConnLog> log, DeviceRegistry& registry, Options options)
    : log_(log ? std::move(log) : std::make_shared<NullConnLog>()), registry_(registry), options_(std::move(options)) {
  // An empty std::function throws when called, so options left empty get their defaults here.
  if (!options_.rs3_running) options_.rs3_running = race_studio_running_fast;
  if (!options_.clock) options_.clock = monotonic_seconds;
  if (!options_.socket_factory) options_.socket_factory = [] { return make_discovery_socket(); };
}

AimUdpService::~AimUdpService() { stop(); }

void AimUdpService::add_reply_listener(Listener listener) {
  std::lock_guard lock(listeners_mu_);
  listeners_.push_back(std::move(listener));
}

bool AimUdpService::started() const { return started_; }

std::optional<bool> AimUdpService::available() const {
  std::lock_guard lock(state_mu_);
  return available_;
}

std::string AimUdpService::reason() const {
  std::lock_guard lock(state_mu_);
  return reason_;
}

UdpPortMode AimUdpService::port_mode() const {
  std::lock_guard lock(state_mu_);
  return port_mode_;
}

// Hands out a shared reference, so a caller can go on using the socket without state_mu_ while a
// swap replaces it; once it is closed, its calls just fail.
std::shared_ptr<DiscoverySocket> AimUdpService::current_socket() const {
  std::lock_guard lock(state_mu_);
  return socket_;
}

void AimUdpService::start() {
  if (started_.exchange(true)) return;
  supervise_once();
  supervisor_ = std::thread([this] { supervisor_loop(); });
}

void AimUdpService::supervisor_loop() {
  platform::set_current_thread_name("AimUdpSupervisor");
  std::unique_lock lock(stop_mu_);
  while (!stopping_) {
    stop_cv_.wait_for(lock, as_duration(options_.supervise_s), [this] { return stopping_.load(); });
    if (stopping_) break;
    lock.unlock();
    supervise_once();
    lock.lock();
  }
}

void AimUdpService::stop() {
  {
    // Setting the flag under stop_mu_ keeps the supervisor from testing it, missing the notify and
    // then sleeping a whole period.
    std::lock_guard lock(stop_mu_);
    if (stopping_.exchange(true)) return;
  }
  stop_cv_.notify_all();
  replies_cv_.notify_all();
  // The supervisor goes first, so no further pass from it can open a socket after the release
  // below.
  if (supervisor_.joinable()) supervisor_.join();
  {
    std::lock_guard lock(supervise_mu_);
    _release();
  }
  // The threads are moved out and joined with no lock held, because a receive thread on its way
  // out may still need supervise_mu_ or state_mu_.
  std::vector<RecvThread> threads;
  {
    std::lock_guard lock(state_mu_);
    threads.swap(recv_threads_);
  }
  for (auto& t : threads)
    if (t.thread.joinable()) t.thread.join();
}

void AimUdpService::supervise_once() {
  bool rs3 = false;
  try {
    rs3 = options_.rs3_running();
  } catch (...) {
    rs3 = false;  // a broken check must never block discovery
  }
  std::lock_guard lock(supervise_mu_);
  if (stopping_) return;
  const UdpPortMode mode = port_mode();
  if (rs3) {
    // Race Studio 3 binds 36002 to one adapter address and then receives every reply, so
    // the port goes back to it and we carry on from an ephemeral one.
    if (mode != UdpPortMode::shared) _use_shared("rs3");
    return;
  }
  if (mode == UdpPortMode::main) return;
  if (shared_cause_ == "rs3" || !last_main_try_ ||
      options_.clock() - *last_main_try_ >= options_.bind_retry_s) {
    if (_use_main()) return;
  }
  if (!current_socket()) _use_shared("in_use");
}

// Returns a bound socket with its timeout set, or null with the cause in error. Address reuse is
// requested only for a fixed port and has to come before bind.
std::shared_ptr<DiscoverySocket> AimUdpService::_open(std::uint16_t port, std::string& error) {
  std::shared_ptr<DiscoverySocket> s;
  try {
    s = options_.socket_factory();
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  if (!s) {
    error = "socket could not be created";
    return nullptr;
  }
  if (port != 0) s->set_reuse_address();
  error = s->bind(port);
  if (!error.empty()) {
    s->close();
    return nullptr;
  }
  s->set_timeout(options_.socket_timeout_s);
  return s;
}

bool AimUdpService::_use_main() {
  last_main_try_ = options_.clock();
  std::string error;
  auto s = _open(AIM_DISCOVERY_PORT, error);
  if (!s) {
    // Logged once per run of refusals, so a port held all day does not flood the log.
    if (!refusal_logged_) {
      log_->event("udp.bind_failed", {},
                              {{"port", AIM_DISCOVERY_PORT}, {"error", first_chars(error, 60)}});
      refusal_logged_ = true;
    }
    return false;
  }
  refusal_logged_ = false;
  shared_cause_.clear();
  _swap(std::move(s), UdpPortMode::main);
  _set_available(true, "", "");
  return true;
}

void AimUdpService::_use_shared(const std::string& why) {
  if (why == "rs3" && port_mode() == UdpPortMode::main) _release();  // free 36002 before anything else
  std::string error;
  auto s = _open(0, error);
  if (!s) {
    _release();
    _set_available(false, error, "error");
    return;
  }
  shared_cause_ = why;
  _swap(std::move(s), UdpPortMode::shared);
  _set_available(true, "", "shared");
}

void AimUdpService::_swap(std::shared_ptr<DiscoverySocket> socket, UdpPortMode mode) {
  std::shared_ptr<DiscoverySocket> old;
  {
    std::lock_guard lock(state_mu_);
    // Receive threads of earlier sockets that have ended are joined here, so they never pile up.
    std::erase_if(recv_threads_, [](RecvThread& t) {
      if (!*t.done) return false;
      t.thread.join();
      return true;
    });
    old = std::exchange(socket_, socket);
    port_mode_ = mode;
    auto done = std::make_shared<std::atomic<bool>>(false);
    recv_threads_.push_back(RecvThread{std::thread([this, socket, done] {
                                         _recv_loop(socket);
                                         *done = true;
                                       }),
                                       done});
  }
  if (old) old->close();
}

void AimUdpService::_release() {
  std::shared_ptr<DiscoverySocket> old;
  {
    std::lock_guard lock(state_mu_);
    old = std::exchange(socket_, nullptr);
    port_mode_ = UdpPortMode::none;
  }
  if (old) old->close();
}

void AimUdpService::_set_available(bool ok, const std::string& error, const std::string& reason) {
  std::uint16_t port = 0;
  {
    std::lock_guard lock(state_mu_);
    // Only a change of the pair counts: a second "error" with different text is neither logged nor
    // announced.
    if (available_ == ok && reason_ == reason) return;
    available_ = ok;
    reason_ = reason;
    if (socket_) port = socket_->local_port();
  }
  if (ok && reason == "shared") {
    log_->event("udp.shared_port", {}, {{"port", port}, {"why", shared_cause_}});
  } else if (ok) {
    log_->event("udp.bind_ok", {}, {{"port", AIM_DISCOVERY_PORT}});
  } else {
    log_->event("udp.socket_error", {}, {{"error", first_chars(error, 60)}});
  }
  // state_mu_ is free here, so the callback may query available() or reason(). The callers still
  // hold supervise_mu_, which stop() needs, so calling stop() from it would deadlock.
  if (on_availability) {
    try {
      on_availability(ok, reason);
    } catch (...) {
      // One faulty consumer must not stop the supervisor or the receive thread.
    }
  }
}

void AimUdpService::_recv_loop(std::shared_ptr<DiscoverySocket> socket) {
  platform::set_current_thread_name("AimUdpRecv");
  std::vector<std::uint8_t> buffer(AIM_UDP_RECV_BUFFER);
  while (!stopping_ && current_socket() == socket) {
    auto r = socket->recv_from(buffer.data(), buffer.size());
    if (r.status == platform::IoStatus::timeout || r.status == platform::IoStatus::reset) continue;
    if (r.status != platform::IoStatus::ok) {
      std::lock_guard lock(supervise_mu_);
      // A socket closed by a swap or by stop() also ends up here with an error; only a failure of
      // the socket still in use may change availability.
      if (stopping_ || current_socket() != socket) return;
      _release();
      _set_available(false, r.error, "error");
      return;  // the next supervision pass opens a new socket
    }
    _record(r.from, ByteView(buffer.data(), r.bytes));
  }
}

void AimUdpService::_record(const std::string& source, ByteView datagram) {
  auto record = parse_aim_udp_response(datagram);
  if (!record) return;
  const double now = options_.clock();
  bool answered = false;
  {
    std::lock_guard lock(replies_mu_);
    auto open = open_probes_.find(source);
    answered = open != open_probes_.end() && now <= open->second;
  }
  // Anyone can send a reply unasked, carrying any MAC. Such a reply is kept only from an
  // address already known to hold the dash it names (it still feeds that dash's presence and
  // name); from anywhere else it is dropped, so a stranger neither grows these maps nor
  // reaches the listeners.
  if (!answered) {
    auto known = registry_.udp_identity(source);
    if (!known || known->mac.empty() || known->mac != record->mac) return;
  }
  // The registry is written before waiters wake, so a caller of collect finds it
  // already up to date.
  registry_.set_udp_identity(source, *record);
  {
    std::lock_guard lock(replies_mu_);
    auto it = last_reply_.find(source);
    if (it == last_reply_.end() && last_reply_.size() >= DeviceRegistry::MAX_ADDRESSES) {
      // Full: replies older than any collect still waiting can go (a collect only looks at
      // replies since it started).
      std::erase_if(last_reply_, [now](const auto& entry) {
        return now - entry.second.at > REPLY_KEEP_S;
      });
    }
    if (it != last_reply_.end())
      it->second = Reply{now, *record, answered};
    else if (last_reply_.size() < DeviceRegistry::MAX_ADDRESSES)
      last_reply_.emplace(source, Reply{now, *record, answered});
  }
  replies_cv_.notify_all();
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(listeners_mu_);
    listeners = listeners_;
  }
  for (auto& l : listeners) {
    try {
      l(source, *record);
    } catch (...) {
      // A listener's fault stays its own.
    }
  }
}

bool AimUdpService::answered_probe(const std::string& address) const {
  std::lock_guard lock(replies_mu_);
  auto it = last_reply_.find(address);
  return it != last_reply_.end() && it->second.answered_probe;
}

bool AimUdpService::probe(const std::vector<std::string>& addresses, const CancelCheck& cancelled,
                          double answer_window_s) {
  auto s = current_socket();
  if (!s) return false;
  const double now = options_.clock();
  const double until = now + std::max(0.0, answer_window_s);
  {
    std::lock_guard lock(replies_mu_);
    std::erase_if(open_probes_, [now](const auto& entry) { return entry.second < now; });
  }
  send_probes(*s, addresses, 0, until, cancelled, /*stop_when_blocked=*/false);
  return true;
}

std::size_t AimUdpService::send_probes(DiscoverySocket& s, const std::vector<std::string>& addresses,
                                       std::size_t from, double until,
                                       const CancelCheck& cancelled, bool stop_when_blocked) {
  const ByteView payload(reinterpret_cast<const std::uint8_t*>(AIM_DISCOVERY_PROBE.data()),
                         AIM_DISCOVERY_PROBE.size());
  for (std::size_t i = from; i < addresses.size(); ++i) {
    const std::string& ip = addresses[i];
    if (cancelled && cancelled()) return addresses.size();
    {
      // Noted before sending, so that even the quickest answer finds its probe.
      std::lock_guard lock(replies_mu_);
      double& open_until = open_probes_[ip];
      open_until = std::max(open_until, until);
    }
    // A failed send skips that address, unless the send buffer was full and the caller
    // sends the rest as it drains.
    if (!s.send_to(payload, ip, AIM_DISCOVERY_PORT) && stop_when_blocked && s.send_was_blocked())
      return i;
  }
  return addresses.size();
}

std::map<std::string, DiscoveryRecord> AimUdpService::collect(
    const std::vector<std::string>& addresses, double timeout_s, const CancelCheck& cancelled) {
  std::map<std::string, DiscoveryRecord> out;
  if (available() != true) return out;
  std::vector<std::string> wanted;
  for (const auto& a : addresses)
    if (std::find(wanted.begin(), wanted.end(), a) == wanted.end()) wanted.push_back(a);

  const double t0 = options_.clock();
  // Sent as probe() sends them, except that a full send buffer holds the rest back until it
  // drains, within the window, instead of skipping them.
  auto s = current_socket();
  const double until = t0 + std::max(0.0, timeout_s);
  if (s) {
    std::lock_guard lock(replies_mu_);
    std::erase_if(open_probes_, [t0](const auto& entry) { return entry.second < t0; });
  }
  std::size_t unsent = s ? send_probes(*s, wanted, 0, until, cancelled, true) : wanted.size();
  std::unique_lock lock(replies_mu_);
  for (;;) {
    if (unsent < wanted.size()) {
      lock.unlock();
      unsent = send_probes(*s, wanted, unsent, until, cancelled, true);
      lock.lock();
    }
    // Any reply stamped since t0 counts, even one to the heartbeat's probe: it is fresh.
    for (const auto& a : wanted) {
      auto it = last_reply_.find(a);
      if (it != last_reply_.end() && it->second.at >= t0) out.insert_or_assign(a, it->second.record);
    }
    const double now = options_.clock();
    if (out.size() == wanted.size() || (cancelled && cancelled()) || now >= t0 + timeout_s ||
        stopping_)
      return out;
    replies_cv_.wait_for(lock, as_duration(std::min(0.1, t0 + timeout_s - now)));
  }
}

}  // namespace zek
