#pragma once

// The engine against simulated dashes over real loopback sockets: a fresh state folder per
// test, a connection log that can be waited on, captured console lines, scaled time limits,
// and a scripted dash for replies the simulator has no switch for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/mychron_downloader.h"
#include "mychron/stcp.h"
#include "platform/ipv4.h"
#include "sim/simulator.h"
#include "sim/wire.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek::dashtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A recording log whose events can be awaited (a test reacts to "download.dead_window_wait"
// instead of sleeping).
class WaitingLog : public test::RecordingConnLog {
 public:
  void event(std::string_view name, std::string_view address, LogFields fields) override {
    test::RecordingConnLog::event(name, address, fields);
    cv_.notify_all();
  }
  bool wait_for(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(wait_mutex_);
    return cv_.wait_for(lock, timeout, [&] { return !named(name).empty(); });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  std::size_t count(const std::string& name) const { return named(name).size(); }

 private:
  std::mutex wait_mutex_;
  std::condition_variable_any cv_;
};

// Short enough for a test, long enough that a loaded machine's loopback still answers.
inline Timings test_timings() {
  Timings t = Timings{}.scaled(0.1);
  t.listing_handshake_timeout_s = 0.5;
  t.listing_reply_window_s = 0.5;
  t.listing_table_window_s = 0.4;
  return t;
}

// ---- A dash that follows a script ----------------------------------------------------

// One accepted connection of the scripted dash.
class PeerConn {
 public:
  explicit PeerConn(platform::TcpStream& s) : s_(s) {}
  // The next frame the client sent, whole; absent when it hung up or sent nothing for 5 s.
  std::optional<Bytes> read_frame() {
    Bytes raw(sim::wire::kHeaderSize);
    if (!read_exact(raw.data(), raw.size())) return std::nullopt;
    const std::uint32_t n = sim::wire::get_u32(raw, 6);
    raw.resize(sim::wire::kHeaderSize + n + sim::wire::kFooterSize);
    if (!read_exact(raw.data() + sim::wire::kHeaderSize, n + sim::wire::kFooterSize))
      return std::nullopt;
    return raw;
  }
  void send(const Bytes& b) { s_.send_all(b, 2s); }
  // The handshake as a generation-9 dash answers it.
  bool answer_handshake() {
    if (!read_frame()) return false;
    Bytes reply = sim::wire::handshake_echo();
    const Bytes version = sim::wire::handshake_version(9);
    reply.insert(reply.end(), version.begin(), version.end());
    send(reply);
    return true;
  }
  // Reads until the client hangs up.
  void drain() {
    while (read_frame()) {
    }
  }

 private:
  bool read_exact(std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      auto r = s_.recv(out + got, n - got, 5s);
      if (r.bytes == 0) return false;
      got += r.bytes;
    }
    return true;
  }
  platform::TcpStream& s_;
};

// Listens on port 2000 of a free loopback address and runs the script for each of the
// first `connections` connections, one after the other.
class ScriptedDash {
 public:
  using Script = std::function<void(PeerConn&, int index)>;
  ScriptedDash(Script script, int connections = 1) {
    // In 127.201.0.0/16: outside 127.0.0.0/16, where tests sweep their ranges, and apart from
    // the simulator's own free addresses.
    std::random_device rd;
    const std::uint32_t start = (127u << 24) | (201u << 16) | ((rd() % 256) << 8) | (10 + rd() % 240);
    for (std::uint32_t i = 0; i < 2000 && !listener_; ++i) {
      const std::uint32_t ip = start + i;
      if ((ip & 0xFF) < 2 || (ip & 0xFF) == 255) continue;
      listener_ = platform::TcpListener::listen(platform::format_ipv4(ip), 2000, 4);
      if (listener_) ip_ = platform::format_ipv4(ip);
    }
    if (!listener_) throw std::runtime_error("no free loopback address");
    thread_ = std::thread([this, script = std::move(script), connections] {
      for (int i = 0; i < connections; ++i) {
        auto conn = listener_->accept(10s);
        if (!conn) return;
        ++accepted_;
        PeerConn peer(*conn);
        script(peer, i);
      }
    });
  }
  ~ScriptedDash() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& ip() const { return ip_; }
  int accepted() const { return accepted_; }

 private:
  std::optional<platform::TcpListener> listener_;
  std::string ip_;
  std::thread thread_;
  std::atomic<int> accepted_{0};
};

// The table frame a dash sends after the acknowledgement of offset 0.
inline Bytes table_frame(const std::string& csv, std::optional<std::uint32_t> length = {}) {
  return sim::wire::frame(sim::wire::kStcp, to_bytes(csv), length);
}

// A listing conversation up to the table: handshake, info reply, listing ack, offset 0.
inline bool serve_until_table(PeerConn& c, const std::string& blob_device = {}) {
  if (!c.answer_handshake()) return false;
  auto info = c.read_frame();
  if (!info) return false;
  Bytes reply = *info;  // an echo is enough for the engine
  if (!blob_device.empty()) {
    Bytes blob = sim::wire::frame(sim::wire::kUsr, to_bytes("device=" + blob_device + "|\r\n"));
    reply.insert(reply.end(), blob.begin(), blob.end());
  }
  c.send(reply);
  auto listing = c.read_frame();
  if (!listing) return false;
  Bytes ack = *listing;
  ack.insert(ack.end(), listing->begin(), listing->end());  // 168 bytes
  c.send(ack);
  return c.read_frame().has_value();  // the acknowledgement of offset 0
}

// ---- The fixture -------------------------------------------------------------------------

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { make_engine(test_timings()); }

  void make_engine(Timings t) {
    engine.reset();
    MychronDownloaderOptions o;
    o.output_dir = out.path();
    o.conn_log = log;
    engine = std::make_unique<MychronDownloader>(o, t);
  }

  static sim::DashConfig dash_config(int sessions = 3, std::uint64_t size = 4000) {
    sim::DashConfig c;
    c.settings = {{"device", "Kart A"}, {"pilota", "Ann"}, {"venue_type", "Practice"}};
    c.sessions = sim::make_sessions(sessions, size);
    c.dead_window = 300ms;
    return c;
  }
  sim::SimDash& start(sim::DashConfig c) {
    std::string error;
    sim::SimDash* d = sim.add_dash(std::move(c), &error);
    if (!d) throw std::runtime_error(error);
    return *d;
  }
  // Events of one name, in order.
  std::vector<test::LoggedEvent> events(const std::string& name) const { return log->named(name); }

  test::TempHome home;
  test::TempDir out;
  std::shared_ptr<WaitingLog> log = std::make_shared<WaitingLog>();
  test::ConsoleCapture console;
  std::unique_ptr<MychronDownloader> engine;
  sim::Simulator sim;
};

}  // namespace zek::dashtest
