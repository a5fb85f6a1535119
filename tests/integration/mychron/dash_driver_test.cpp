// The dash driver with nothing but what it is handed: time limits, a log sink, what is
// remembered per address and a connector. No engine is built here, so what the engine's
// adapter relies on (the hooks, the failure's words, the first layout's reason) is seen at
// the driver's own edge.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mychron/dash_driver.h"
#include "mychron/transfer_io.h"
#include "sim/simulator.h"

namespace zek {
namespace {

using namespace std::chrono_literals;

// Stands in for the log sink and keeps what the tests compare: event names, and each line's name,
// tone and text. An event's text and fields are dropped. The mutex lets the driver report from one
// thread while a test reads from another.
class RecordingDashLog final : public DashLog {
 public:
  struct Line {
    std::string name;
    DashTone tone;
    std::string text;
  };

  // The name arrives as a string_view, so it is copied into a string that stays valid after the
  // call.
  void event(std::string_view name, std::string_view, DashLogFields) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name);
  }
  void line(std::string_view name, DashTone tone, std::string_view text, int) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::string(name), tone, std::string(text)});
  }
  // Returns a copy made under the lock, so a test can walk the result without holding the mutex.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Line> lines_;
};

// Memory of generations by address. An address never noted gives nullopt, and a later note for the
// same address replaces the earlier one.
class Generations final : public DashMemory {
 public:
  std::optional<int> generation(const std::string& ip) const override {
    auto it = known_.find(ip);
    return it == known_.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void note_generation(const std::string& ip, int generation) override { known_[ip] = generation; }

 private:
  std::map<std::string, int> known_;
};

// Short enough for a test, long enough that a loaded machine's loopback still answers.
DashTimings quick_timings() {
  // Fields not set below keep the defaults of DashTimings.
  DashTimings t;
  t.socket_timeout_s = 1.0;
  t.handshake_timeout_s = 0.5;
  t.listing_connect_timeout_s = 0.5;
  t.listing_handshake_timeout_s = 0.5;
  t.listing_reply_window_s = 0.5;
  t.listing_table_window_s = 0.4;
  t.listing_table_grace_s = 0.02;
  return t;
}

class DashDriverAlone : public ::testing::Test {
 protected:
  // Starts a dash with fixed names and the given number of sessions. The simulator owns it, so the
  // reference is good only while `sim` lives.
  sim::SimDash& start(int sessions, std::optional<sim::InfoLayout> echo_only = std::nullopt) {
    sim::DashConfig c;
    c.settings = {{"device", "Kart A"}, {"pilota", "Ann"}};
    c.sessions = sim::make_sessions(sessions, 4000);
    c.dead_window = 300ms;
    if (echo_only) c.faults.echo_only_layout = *echo_only;
    std::string error;
    sim::SimDash* d = sim.add_dash(std::move(c), &error);
    // ASSERT_* needs a function returning void, so a dash that cannot start is reported by an
    // exception, which fails the test.
    if (!d) throw std::runtime_error(error);
    return *d;
  }

  RecordingDashLog log;
  Generations generations;
  int connects = 0;
  // Counts and then makes the real connection, so a test can check how often the driver dials
  // without changing what it gets.
  DashConnector counting = [this](const std::string& ip, double timeout_s) {
    ++connects;
    return connect_dash(ip, timeout_s);
  };
  // The member may share its name with the namespace: lookup before :: ignores variables, so
  // sim::SimDash still means the namespace.
  sim::Simulator sim;
};

TEST_F(DashDriverAlone, ListsThroughItsConnectorAndTellsItsHooksAndMemory) {
  sim::SimDash& dash = start(2);
  const DashDriver driver(quick_timings(), log, generations, counting);
  int replies = 0;
  std::vector<std::pair<std::string, std::string>> names;
  DashListingHooks hooks;
  hooks.on_reply = [&] { ++replies; };
  hooks.on_live_names = [&](const std::string& d, const std::string& p) {
    names.emplace_back(d, p);
  };

  Result<DashListing> listed = driver.list(dash.address(), hooks);
  ASSERT_TRUE(listed) << listed.failure().message;
  ASSERT_EQ(listed->sessions.size(), 2u);
  EXPECT_EQ(listed->sessions[0].filename, dash.sessions()[0]->spec().name);
  EXPECT_EQ(listed->sessions[0].device_type, "mychron");
  EXPECT_FALSE(listed->first_layout_failure);
  // The handshake and the whole listing use a single connection.
  EXPECT_EQ(connects, 1);
  // The reply hook runs once for the listing, not for each piece of data received.
  EXPECT_EQ(replies, 1);
  // These are the "device" and "pilota" settings given in start(), in that order.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"Kart A", "Ann"}}));
  // Nothing was remembered before this listing, so the driver itself must have noted the
  // generation under the dash's address.
  EXPECT_EQ(generations.generation(dash.address()), 9);
  // The full sequence is compared, so an extra, missing or reordered event fails the test. A
  // listing that succeeds adds no user-facing line.
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"listing.start", "listing.live_names", "listing.done"}));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DashDriverAlone, AConnectionThatFailsIsTheListingsFailureInTheUsersWords) {
  // Fails without opening a socket, so the address passed to list() is only a label and nothing
  // has to listen there.
  DashConnector refusing = [](const std::string&, double) -> Result<platform::TcpStream> {
    return Failure{FailureKind::refused, "[Errno 111] Connection refused"};
  };
  const DashDriver driver(quick_timings(), log, generations, refusing);
  bool replied = false;
  DashListingHooks hooks;
  hooks.on_reply = [&] { replied = true; };

  Result<DashListing> listed = driver.list("127.0.0.1", hooks);
  ASSERT_FALSE(listed);
  // The connector's kind comes through unchanged while its message gains the prefix "connection
  // error: ".
  EXPECT_EQ(listed.failure().kind, FailureKind::refused);
  EXPECT_EQ(listed.failure().message, "connection error: [Errno 111] Connection refused");
  EXPECT_FALSE(replied);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"listing.start", "listing.error"}));
  // The same cause is worded twice: the returned failure leaves out the address, and the line for
  // the user names it.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].name, "listing.connect_failed");
  EXPECT_EQ(log.lines()[0].tone, DashTone::error);
  EXPECT_EQ(log.lines()[0].text, "Connection failed to 127.0.0.1: [Errno 111] Connection refused");
}

// The record's last_error keeps the first layout's reason after the other layout listed; the
// driver hands that reason up with its listing.
TEST_F(DashDriverAlone, AnEchoOnlyLayoutIsRetriedAndItsReasonComesWithTheListing) {
  // The fault makes the dash answer requests in the legacy layout with an echo only, so that
  // attempt finds no table while the other layout still works.
  sim::SimDash& dash = start(2, sim::InfoLayout::legacy);
  // No connector is passed, so the driver uses its default one and `connects` stays at 0.
  const DashDriver driver(quick_timings(), log, generations);

  Result<DashListing> listed = driver.list(dash.address());
  ASSERT_TRUE(listed) << listed.failure().message;
  EXPECT_EQ(listed->sessions.size(), 2u);
  // A listing can succeed and still carry a failure: this field is set when the first layout
  // failed and empty when it worked, as in the first test.
  ASSERT_TRUE(listed->first_layout_failure);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the reason open.
  EXPECT_EQ(listed->first_layout_failure->rfind("could not find CSV header in response", 0), 0u)
      << *listed->first_layout_failure;
  // Each layout is an attempt of its own with its own listing.start. The names are reported once,
  // by the attempt that succeeded.
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"listing.start", "listing.error", "listing.retry_layout",
                                      "listing.start", "listing.live_names", "listing.done"}));
}

}  // namespace
}  // namespace zek
