/*
 * Runs a simulated dash on a loopback address, with a TCP listener and, if configured, a UDP
 * discovery socket. start binds and launches the accept and UDP threads; each accepted connection
 * gets a thread in serve, which holds one conversation at a time and leaves further clients
 * unanswered. mu_ guards the configuration, sessions, record and connection state, and methods
 * ending in _locked expect it to be held once threads run. cv_ announces changes to waiting
 * threads and tests. Raising epoch_ ends the connections of the time before, for a power cycle as
 * for stop.
 */
#include "sim/sim_dash.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/ipv4.h"
#include "sim/dash_conversation.h"
#include "sim/dash_replies.h"

namespace zek::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A connection that arrives just as the previous client closes must not count as a second
// one: the ending conversation gets this long to notice its end of stream.
constexpr Millis kHandoverWait{3000};  // its client has visibly hung up
constexpr Millis kHandoverGrace{50};   // no sign either way
// Longest wait before the accept loop, and the UDP loop when it sends nothing unasked, looks at
// stopping_ again.
constexpr Millis kAcceptPoll{250};

// Names the hostile-listing fault adds: separators, parent steps, drive letters and names
// Windows reserves.
const std::vector<std::string>& hostile_names() {
  // The order matters: listed_locked numbers the seeds along this list, 9000 for the first name to
  // 9009 for the tenth, so a name put in the middle changes the content behind the later ones.
  static const std::vector<std::string> names{
      "../../escape.xrz", "..\\..\\escape.xrz", "C:\\temp\\drive.xrz", "/abs/root.xrz",
      "sub/dir.xrz",      "CON.xrz",            "nul.xrz",             "COM1.xrz",
      "AUX.xrz",          "trailing. .xrz"};
  return names;
}

const Settings& non_ascii_names() {
  // The literal is split after \x98 because a hexadecimal escape takes in all hex digits that
  // follow, and the "de" of the next letters would count as such.
  static const Settings names{{"device", "M\xC3\xB3naco Kart"},
                              {"pilota", "J\xC3\xBCrgen \xC3\x98" "deg\xC3\xA5rd"}};
  return names;
}

std::string error_text(int code) { return std::system_category().message(code); }

}  // namespace

std::vector<wire::RequestKind> DashRecord::kinds() const {
  std::vector<wire::RequestKind> out;
  for (const auto& f : frames) out.push_back(f.kind);
  return out;
}

SimDash::SimDash(DashConfig config) : config_(std::move(config)) {
  // Gives each known setting an entry, empty where the configuration has none, without replacing a
  // given value.
  for (const char* key : kSettingKeys) config_.settings.try_emplace(key, "");
  next_number_ = config_.first_session_number;
  // Listed newest first, numbered in recording order: the last one is the oldest.
  std::vector<SessionSpec> specs = std::move(config_.sessions);
  config_.sessions.clear();
  // Goes from oldest to newest and inserts at the front, which keeps the listed order. With
  // unnamed sessions A, B, C and first number 5, C becomes a_0005.xrz, B a_0006.xrz and A
  // a_0007.xrz.
  for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
    fill_locked(*it);
    sessions_.insert(sessions_.begin(), SessionData::build(*it));
  }
}

SimDash::~SimDash() { stop(); }

// Completes a session as the dash would on recording it. The settings are copied in now, so later
// changes to them leave recorded sessions alone. A session that already has a name uses up no
// number.
void SimDash::fill_locked(SessionSpec& spec) {
  if (spec.name.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "a_%04d.xrz", next_number_++);
    spec.name = name;
  }
  // Comes after the numbering, so a session that keeps its empty fields still gets a file name.
  if (!spec.fill_from_settings) return;
  auto fill = [&](std::string& field, const char* key) {
    if (field.empty()) field = config_.settings[key];
  };
  fill(spec.driver, "pilota");
  fill(spec.device, "device");
  fill(spec.vehicle, "veicolo");
  fill(spec.championship, "campionato");
  fill(spec.venue_type, "venue_type");
}

StartResult SimDash::bind_locked() {
  int err = 0;
  if (!config_.address.empty()) {
    listener_ = platform::TcpListener::listen(config_.address, config_.port, 16, &err);
    if (!listener_)
      return {false, "cannot listen on " + config_.address + ":" +
                         std::to_string(config_.port) + ": " + error_text(err)};
  } else {
    // Any free address of 127.100.0.0/16: the listener's bind is the claim, so parallel test
    // processes never share an address. Tests that sweep a range, and the fixed addresses of
    // tests and the demo, stay in 127.0.0.0/16, so a dash placed here never answers another
    // test's sweep.
    std::random_device rd;
    // A random start makes it unlikely that parallel processes try the same addresses in the same
    // order; the last byte starts between 10 and 249.
    std::uint32_t start = (127u << 24) | (100u << 16) | ((rd() % 256) << 8) | (10 + rd() % 240);
    for (std::uint32_t i = 0; i < 2000 && !listener_; ++i) {
      const std::uint32_t ip = start + i;
      // Skips last bytes 0, 1 and 255 when the search runs over into the next block.
      if ((ip & 0xFF) < 2 || (ip & 0xFF) == 255) continue;
      listener_ = platform::TcpListener::listen(platform::format_ipv4(ip), config_.port, 16);
      // Kept in the configuration, so a later start asks for this same address and does not search
      // again.
      if (listener_) config_.address = platform::format_ipv4(ip);
    }
    if (!listener_) return {false, "no free loopback address for a simulated dash"};
  }
  if (config_.udp) {
    udp_ = platform::UdpSocket::bind(config_.address, config_.udp_port,
                                     platform::UdpOptions{true, false}, &err);
    if (!udp_) {
      // Gives the TCP port back, so a failed start leaves nothing bound.
      listener_.reset();
      return {false, "cannot bind UDP " + config_.address + ":" +
                         std::to_string(config_.udp_port) + ": " + error_text(err)};
    }
  }
  // Identity is fixed at the first start, so a dash that moves keeps it.
  const std::uint32_t ip = platform::parse_ipv4(config_.address).value_or(0);
  // Unique per address across 127.0.0.0/16 (fixed addresses) and 127.100.0.0/16 (free ones).
  const std::uint32_t low = ip & 0xFFFF, wide = (ip >> 16) & 0xFF;
  if (config_.serial.empty())
    config_.serial = std::to_string(wide == 0 ? 10000 + low % 90000 : wide * 100000 + low);
  if (!config_.mac)
    config_.mac = std::array<std::uint8_t, 6>{0x02, 0x5A, 0x45,
                                              static_cast<std::uint8_t>(0x4B ^ wide),
                                              static_cast<std::uint8_t>(ip >> 8),
                                              static_cast<std::uint8_t>(ip)};
  return {true, {}};
}

// Does nothing if the dash already runs. Binding comes first, so a failure is returned before a
// thread exists.
StartResult SimDash::start() {
  std::lock_guard lock(mu_);
  if (running_) return {true, {}};
  platform::ensure_sockets_initialised();
  StartResult r = bind_locked();
  if (!r) return r;
  // Has to be cleared before the threads start, or their loops would end at once after a previous
  // stop.
  stopping_ = false;
  running_ = true;
  acceptor_ = std::thread([this] { accept_loop(); });
  if (udp_) udp_thread_ = std::thread([this] { udp_loop(); });
  return r;
}

// Call it without mu_ held and after stopping_ is set: both loops test that flag on waking, before
// they count the connection or look at the datagram. If a wake-up fails, the polls still end the
// wait.
void SimDash::poke_threads() {
  std::string address;
  std::uint16_t port = 0, udp_port = 0;
  {
    std::lock_guard lock(mu_);
    address = config_.address;
    port = config_.port;
    udp_port = config_.udp_port;
  }
  // Wake the blocked accept and receive at once instead of waiting out their polls.
  platform::TcpStream::connect(address, port, Millis(100));
  if (auto s = platform::UdpSocket::bind("127.0.0.1", 0)) {
    const Bytes wake{0};
    s->send_to(wake, platform::UdpEndpoint{address, udp_port});
  }
}

// Shuts down in a fixed order: raise the flags, wake the waiters, join the accept and UDP threads,
// then the connection threads, and release the sockets last, because the loops use them without
// the lock.
void SimDash::stop() {
  {
    std::lock_guard lock(mu_);
    if (!running_) return;
    stopping_ = true;
    ++epoch_;
  }
  cv_.notify_all();
  poke_threads();
  if (acceptor_.joinable()) acceptor_.join();
  if (udp_thread_.joinable()) udp_thread_.join();
  std::map<int, std::thread> open;
  {
    std::lock_guard lock(mu_);
    // The acceptor has been joined, so no thread can be added after this. They are joined outside
    // the lock because serve needs mu_ to finish.
    open.swap(connections_);
    finished_.clear();
  }
  for (auto& [id, t] : open) t.join();
  std::lock_guard lock(mu_);
  listener_.reset();
  udp_.reset();
  running_ = false;
  active_ = false;
  wedged_ = false;  // switched off: the next start is a fresh boot
  dead_until_ = {};
}

bool SimDash::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

// Serial and MAC were settled at the first start and stay. If the new address cannot be bound, the
// dash remains stopped with that address configured.
StartResult SimDash::move_to(const std::string& address) {
  stop();
  {
    std::lock_guard lock(mu_);
    config_.address = address;
  }
  return start();
}

// Ends the current connections by raising the epoch and clears the wedge and the dead window. The
// listener stays open, and sessions and settings are kept.
void SimDash::power_cycle() {
  {
    std::lock_guard lock(mu_);
    ++epoch_;
    wedged_ = false;
    dead_until_ = {};
  }
  cv_.notify_all();
}

// True while the connection that noted this epoch may go on: false once the dash is stopping or
// has been power-cycled since.
bool SimDash::alive(std::uint64_t epoch) const { return !stopping_ && epoch_ == epoch; }

// Waits out the duration but returns early when the connection's epoch ends. False means the
// caller should give up the connection.
bool SimDash::pause(Millis duration, std::uint64_t epoch) const {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, duration, [&] { return !alive(epoch); });
  return alive(epoch);
}

// The change runs with mu_ held, so it must not call a method that takes the lock. The
// notification lets wait_until look at the record again.
void SimDash::note(const std::function<void(DashRecord&)>& change) {
  {
    std::lock_guard lock(mu_);
    change(record_);
  }
  cv_.notify_all();
}

// A thread cannot join itself, so serve leaves its id in finished_ and the accept loop joins it
// here.
void SimDash::reap_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    for (int id : finished_) {
      auto it = connections_.find(id);
      // A connection that finishes while stop is joining reports its id after stop has taken its
      // thread, so after a restart an id can turn up here without an entry.
      if (it == connections_.end()) continue;
      done.push_back(std::move(it->second));
      connections_.erase(it);
    }
    finished_.clear();
  }
  for (auto& t : done) t.join();
}

void SimDash::accept_loop() {
  while (!stopping_) {
    auto stream = listener_->accept(kAcceptPoll);
    // Runs after timeouts too, so finished threads are collected even when no new client arrives.
    reap_finished();
    // Checked before the connection is counted, so the wake-up from poke_threads does not show in
    // the record.
    if (stopping_) break;
    if (!stream) continue;
    // Held while the thread is created: serve begins by taking mu_, so the map entry exists before
    // the thread can report itself finished.
    std::lock_guard lock(mu_);
    const int id = ++record_.connections;
    connections_.emplace(id, std::thread([this, s = std::move(*stream), id]() mutable {
                           serve(std::move(s), id);
                         }));
  }
}

// Decides what becomes of a connection. If no other is active and the dash is not wedged, it holds
// the conversation; otherwise it is kept open unanswered, and with the matching fault it also
// wedges the dash.
void SimDash::serve(platform::TcpStream stream, int id) {
  bool converse = false;
  std::uint64_t epoch = 0;
  {
    std::unique_lock lock(mu_);
    // A client that closes and reconnects at once must not be seen holding two connections:
    // when the running conversation's client has already hung up, wait for that thread to
    // notice instead of judging on a race. Without that sign, a short grace covers systems
    // that cannot tell a hang-up behind unread bytes.
    if (active_ && !wedged_) {
      const bool handover = active_stream_ && active_stream_->peer_closed();
      // Waiting releases mu_, which the ending conversation needs to clear active_.
      cv_.wait_for(lock, handover ? kHandoverWait : kHandoverGrace,
                   [&] { return !active_ || stopping_; });
    }
    // Taken after the wait, so a power cycle during the wait does not end this connection; it
    // belongs to the new epoch.
    epoch = epoch_;
    ++record_.open_connections;
    // Counting starts after the wait as well, so a clean handover does not show up as two
    // simultaneous connections.
    record_.max_simultaneous = std::max(record_.max_simultaneous, record_.open_connections);
    if (!stopping_ && !wedged_) {
      if (!active_) {
        converse = true;
        active_ = true;
        // Points at this function's own parameter; it is cleared under the lock before the
        // function returns.
        active_stream_ = &stream;
      } else if (config_.faults.wedge_on_second_connection) {
        // From here on no new conversation begins until a power cycle or stop.
        wedged_ = true;
      }
    }
  }
  cv_.notify_all();
  if (converse) {
    // Runs without the lock, so that other connections and callers can use the dash during the
    // conversation.
    const bool held = Conversation(*this, stream, id, epoch).run();
    {
      std::lock_guard lock(mu_);
      stream.close();  // under the lock: a newcomer may be looking at this stream
      active_stream_ = nullptr;
      --record_.open_connections;
      active_ = false;
      if (held) {
        ++record_.conversations_ended;
        // The dead window counts from the end of the conversation and applies to generation 25
        // alone.
        if (config_.generation == 25) dead_until_ = SteadyClock::now() + config_.dead_window;
      }
      finished_.push_back(id);
    }
    // Wakes a newcomer in the handover wait above, which can now become the active connection.
    cv_.notify_all();
    return;
  }
  hang(stream, epoch);
  stream.close();
  {
    std::lock_guard lock(mu_);
    --record_.open_connections;
    finished_.push_back(id);
  }
  cv_.notify_all();
}

void SimDash::hang(platform::TcpStream& stream, std::uint64_t epoch) {
  // Accepted, never answered; whatever the client sends is swallowed.
  std::uint8_t sink[4096];
  while (alive(epoch)) {
    // The short timeout makes the loop look at the epoch about forty times a second. A result
    // other than data or a timeout ends it.
    auto r = stream.recv(sink, sizeof sink, Millis(25));
    if (!r.ok() && r.status != platform::IoStatus::timeout) return;
  }
}

// Answers discovery probes and, with the fault set, also sends replies nobody asked for. The
// faults are read afresh in each round, so set_faults works on a running dash.
void SimDash::udp_loop() {
  std::uint8_t buffer[2048];
  constexpr Millis kUnsolicitedEvery{50};
  auto next_unsolicited = std::chrono::steady_clock::now();
  while (!stopping_) {
    std::string unsolicited_to;
    Bytes unsolicited;
    {
      std::lock_guard lock(mu_);
      unsolicited_to = config_.faults.udp_unsolicited_to;
      // The due time moves on only when something is sent, so the first unasked reply goes out in
      // the round that sees the fault.
      if (!unsolicited_to.empty() && std::chrono::steady_clock::now() >= next_unsolicited)
        unsolicited = build_discovery_reply(config_.address, shown_settings_locked()["device"],
                                            *config_.mac, identity_locked());
    }
    if (!unsolicited.empty()) {
      udp_->send_to(unsolicited, platform::UdpEndpoint{unsolicited_to, wire::kDiscoveryPort});
      next_unsolicited = std::chrono::steady_clock::now() + kUnsolicitedEvery;
    }
    platform::UdpEndpoint from;
    auto r = udp_->recv_from(buffer, sizeof buffer,
                             unsolicited_to.empty() ? kAcceptPoll : kUnsolicitedEvery, &from);
    // Comes before the length and content checks, because the one-byte wake-up from poke_threads
    // is no probe.
    if (stopping_) break;
    // A probe must match in length and in every byte; other datagrams are neither answered nor
    // counted.
    if (!r.ok() || r.bytes != wire::kDiscoveryProbe.size() ||
        !std::equal(buffer, buffer + r.bytes, wire::kDiscoveryProbe.begin()))
      continue;
    bool answer = false;
    Bytes reply;
    {
      std::lock_guard lock(mu_);
      // Counted even when the fault suppresses the answer, so a test can see that the probe
      // arrived.
      ++record_.udp_probes;
      answer = !config_.faults.no_udp_answer;
      if (answer) reply = build_discovery_reply(config_.address,
                                                shown_settings_locked()["device"], *config_.mac,
                                                identity_locked());
    }
    cv_.notify_all();
    // The reply is counted after a successful send, outside the lock because note takes it.
    if (answer && udp_->send_to(reply, from).ok())
      note([](DashRecord& rec) { ++rec.udp_replies; });
  }
}

std::string SimDash::address() const {
  std::lock_guard lock(mu_);
  return config_.address;
}

std::uint16_t SimDash::port() const {
  std::lock_guard lock(mu_);
  return config_.port;
}

std::string SimDash::identity_locked() const {
  return "AiM-" + config_.model + "-" + config_.serial;
}

std::string SimDash::identity() const {
  std::lock_guard lock(mu_);
  return identity_locked();
}

// Zeros until the first start when none was configured, since bind_locked derives it from the
// address.
std::array<std::uint8_t, 6> SimDash::mac() const {
  std::lock_guard lock(mu_);
  return config_.mac.value_or(std::array<std::uint8_t, 6>{});
}

bool SimDash::wedged() const {
  std::lock_guard lock(mu_);
  return wedged_;
}

DashFaults SimDash::faults() const {
  std::lock_guard lock(mu_);
  return config_.faults;
}

// Replaces the whole set, so faults left at their defaults in the argument are switched off.
void SimDash::set_faults(const DashFaults& faults) {
  std::lock_guard lock(mu_);
  config_.faults = faults;
}

Settings SimDash::settings() const {
  std::lock_guard lock(mu_);
  return config_.settings;
}

// Merges: settings not named in the argument keep their values.
void SimDash::set_settings(const Settings& settings) {
  std::lock_guard lock(mu_);
  for (const auto& [key, value] : settings) config_.settings[key] = value;
}

// Lays the non-ASCII names over a copy, so the stored settings come back when the fault is
// cleared.
Settings SimDash::shown_settings_locked() const {
  Settings shown = config_.settings;
  if (config_.faults.non_ascii_names)
    for (const auto& [key, value] : non_ascii_names()) shown[key] = value;
  return shown;
}

// Puts the new session at the front, the newest place, and returns its name, which the dash may
// have just assigned. Numbering and insertion share one lock, so concurrent calls keep both in
// step.
std::string SimDash::record_session(SessionSpec spec) {
  std::lock_guard lock(mu_);
  fill_locked(spec);
  sessions_.insert(sessions_.begin(), SessionData::build(spec));
  return spec.name;
}

std::vector<std::shared_ptr<const SessionData>> SimDash::sessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}

// What a client sees: the recorded sessions, then the extra names if that fault is on. The extras
// are not in sessions_, so erasing leaves them in place.
std::vector<std::shared_ptr<const SessionData>> SimDash::listed_locked() const {
  auto listed = sessions_;
  if (!config_.faults.hostile_file_names) return listed;
  std::uint64_t seed = 9000;
  for (const auto& name : hostile_names()) {
    // Built once per name and kept, so repeated listings and downloads see the same data. Driver
    // and device come from the settings at that first use.
    auto& data = extras_[name];
    if (!data) {
      SessionSpec spec;
      spec.name = name;
      spec.size = 3000;
      spec.seed = seed;
      spec.driver = config_.settings.at("pilota");
      spec.device = config_.settings.at("device");
      data = SessionData::build(spec);
    }
    // Advances for cached entries too, which ties the seed to the position in the list.
    ++seed;
    listed.push_back(data);
  }
  return listed;
}

std::shared_ptr<const SessionData> SimDash::session(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const auto& s : listed_locked())
    if (s->spec().name == name) return s;
  return nullptr;
}

// Finds the session a download request names. If a cut-off path fits several, the first listed one
// is taken. The shared pointer keeps the data alive if the sessions are erased meanwhile.
std::shared_ptr<const SessionData> SimDash::find_for_download(
    const wire::RequestedPath& path) const {
  std::lock_guard lock(mu_);
  for (const auto& s : listed_locked()) {
    const std::string full = std::string(wire::kFilePrefix) + s->spec().name;
    // A path that filled all 32 bytes arrives without its end: match on what came.
    if (full == path.path || (!path.terminated && full.rfind(path.path, 0) == 0)) return s;
  }
  return nullptr;
}

std::string SimDash::listing_csv_locked(
    const std::vector<std::shared_ptr<const SessionData>>& listed) const {
  return build_listing_csv(listed,
                           config_.faults.non_ascii_names ? &non_ascii_names() : nullptr);
}

std::string SimDash::listing_csv() const {
  std::lock_guard lock(mu_);
  return listing_csv_locked(listed_locked());
}

// Works before the first start too, with a MAC of zeros if none is configured yet.
Bytes SimDash::discovery_reply() const {
  std::lock_guard lock(mu_);
  return build_discovery_reply(config_.address, shown_settings_locked()["device"],
                               config_.mac.value_or(std::array<std::uint8_t, 6>{}),
                               identity_locked());
}

// Empties the memory as a format does and starts the numbering again. Sessions still held through
// a shared pointer stay readable.
void SimDash::erase_sessions() {
  {
    std::lock_guard lock(mu_);
    sessions_.clear();
    next_number_ = config_.first_session_number;
    ++record_.formats_done;
  }
  cv_.notify_all();
}

// Merges the edited values into the settings and logs them as one write. Sessions recorded earlier
// keep the names they were given.
void SimDash::apply_edit(const Settings& values) {
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, value] : values) config_.settings[key] = value;
    record_.metadata_written.push_back(values);
  }
  cv_.notify_all();
}

DashRecord SimDash::record() const {
  std::lock_guard lock(mu_);
  return record_;
}

void SimDash::clear_record() {
  std::lock_guard lock(mu_);
  // Open connections are carried over because serve will still count them down; starting from 0
  // would take the number below zero. The maximum restarts from those still open.
  const int open = record_.open_connections;
  const int connections = record_.connections;
  record_ = DashRecord{};
  record_.open_connections = open;
  record_.max_simultaneous = open;
  record_.connections = connections;  // keeps connection numbers unique
}

// Tests the predicate at once and again after each notification; on timeout it returns the
// predicate's last result. The predicate runs with mu_ held, so it must look at the record it is
// given and not call back into the dash.
bool SimDash::wait_until(const std::function<bool(const DashRecord&)>& predicate,
                         Millis timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return predicate(record_); });
}

}  // namespace zek::sim
