/*
 * Feeds the engine reports that a dash now answers at some address and checks which setup record
 * follows it. Typically a test writes a configuration to a temporary home, builds an engine on it,
 * reconciles by MAC or by name, and looks at the records, the logged events and the console. Both
 * ways lean towards doing nothing: a record moves only on a unique match and when its old address
 * no longer answers. config_get() shows the records in memory and saved_setup() those on disk, and
 * the two can differ.
 */
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/mychron_downloader.h"
#include "mychron/stcp.h"
#include "platform/tcp_socket.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

// Addresses of this file's own loopback range, so the real dash port can be used without
// meeting other suites' listeners; each test that listens has its own address, because
// ctest runs the tests of this file in parallel processes.
const std::string kOld = "127.0.44.181";
const std::string kNew = "127.0.44.180";
const std::string kAnswering = "127.0.44.190";

// The engine is a local of the test body, so it is destroyed before the home folder, the console
// capture and the log it works with.
class Identity : public ::testing::Test {
 protected:
  void SetUp() override { platform::ensure_sockets_initialised(); }
  std::unique_ptr<MychronDownloader> engine_with(const J& setup_devices) {
    test::spit(home.path() / ".zek" / "config.json",
               J{{"setup_devices", setup_devices}}.dump());
    MychronDownloaderOptions o;
    o.output_dir = home.path() / "out";
    o.conn_log = log;
    return std::make_unique<MychronDownloader>(o);
  }
  // Parses the file anew at each call, so it shows what was really saved, not what the engine
  // holds in memory.
  J saved_setup() const {
    return J::parse(test::slurp(home.path() / ".zek" / "config.json"))["setup_devices"];
  }

  test::TempHome home;
  test::ConsoleCapture console;
  std::shared_ptr<test::RecordingConnLog> log = std::make_shared<test::RecordingConnLog>();
};

// Leaves the mac key out when mac is empty, because tests use contains() to see whether the engine
// added it. The type is mychron; reconciliation passes over lap timers, so tests for those build
// their records by hand.
J dash(const std::string& ip, const std::string& device, const std::string& driver,
       const std::string& mac = "") {
  J r = {{"ip", ip}, {"driver_name", driver}, {"device_name", device}, {"device_type", "mychron"}};
  if (!mac.empty()) r["mac"] = mac;
  return r;
}

// --- by MAC -------------------------------------------------------------------------

TEST_F(Identity, MacMatchMovesTheRecordLogsAndSaves) {
  // Short forms such as .92 accept no connection, so the old address counts as gone and the move
  // can go ahead.
  auto e = engine_with(J{dash(".92", "MC5", "Ann", "00:11:22:33:44:55"), dash(".50", "X", "Bob")});
  e->reconcile_device_identity(".93", " 00:11:22:33:44:55 ", UdpEvidence::answered_probe);
  EXPECT_EQ(saved_setup()[0]["ip"], ".93");
  EXPECT_EQ(saved_setup()[1]["ip"], ".50");
  auto moved = log->named("device.ip_changed");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].address, ".93");
  EXPECT_EQ(moved[0].field("old_ip"), ".92");
  EXPECT_EQ(moved[0].field("new_ip"), ".93");
  EXPECT_EQ(moved[0].field("name"), "Ann");
  EXPECT_EQ(moved[0].field("via"), "mac");
  EXPECT_NE(console.text().find(info("Ann moved .92 -> .93 (same device, new IP)")),
            std::string::npos);
}

TEST_F(Identity, MacCompareIgnoresCaseAndLabelFallsBackToTheMac) {
  auto e = engine_with(J{dash(".92", "", "", "aa:bb:cc:dd:ee:ff")});
  // The record has neither a driver nor a device name, which leaves the MAC, in upper case, to
  // name it in the event.
  e->reconcile_device_identity(".93", "AA:BB:CC:DD:EE:FF", UdpEvidence::answered_probe);
  EXPECT_EQ(e->config_get("setup_devices")[0]["ip"], ".93");
  EXPECT_EQ(log->named("device.ip_changed").at(0).field("name"), "AA:BB:CC:DD:EE:FF");
}

TEST_F(Identity, DuplicateMacChangesNothing) {
  J devices = J{dash(".92", "A", "Ann", "00:11:22:33:44:55"), dash(".94", "B", "Bob", "00:11:22:33:44:55")};
  auto e = engine_with(devices);
  // Two records match, so the engine can't tell which one moved. It warns with the count and keeps
  // both addresses.
  e->reconcile_device_identity(".93", "00:11:22:33:44:55", UdpEvidence::answered_probe);
  EXPECT_EQ(e->config_get("setup_devices"), devices);
  EXPECT_NE(console.text().find(warning("Identity: 2 setup devices share MAC 00:11:22:33:44:55; "
                                        "not auto-updating IP. Fix the duplicate in Manage "
                                        "Devices.")),
            std::string::npos);
  EXPECT_TRUE(log->named("device.ip_changed").empty());
}

TEST_F(Identity, UnknownMacIsBackfilledIntoTheRecordAtThatAddress) {
  auto e = engine_with(J{dash(".91", "A", "Ann"), dash(".92", "B", "Bob")});
  // No record has this MAC, so the one at the reporting address takes it, in upper case, and is
  // saved. As no address changes, no event is logged.
  e->reconcile_device_identity(".92", "de:ad:be:ef:00:01", UdpEvidence::answered_probe);
  J setup = saved_setup();
  EXPECT_FALSE(setup[0].contains("mac"));
  EXPECT_EQ(setup[1]["mac"], "DE:AD:BE:EF:00:01");
  EXPECT_EQ(setup[1]["ip"], ".92");
  EXPECT_TRUE(log->events().empty());
}

TEST_F(Identity, LapTimersAndEmptyMacsAreLeftAlone) {
  J timer = {{"ip", ".92"}, {"driver_name", "Ann"}, {"device_type", "unigo"}, {"mac", "00:11:22:33:44:55"}};
  auto e = engine_with(J{timer});
  // The MAC matches, but the record's type is unigo, so it stays at .92. The second call names
  // that very address, with a MAC that is empty once trimmed and so can't replace the stored one.
  e->reconcile_device_identity(".93", "00:11:22:33:44:55", UdpEvidence::answered_probe);
  e->reconcile_device_identity(".92", "  ", UdpEvidence::answered_probe);
  EXPECT_EQ(e->config_get("setup_devices"), J{timer});
  EXPECT_EQ(saved_setup(), J{timer}) << "nothing was saved";
}

// --- by name ------------------------------------------------------------------------

// A dash answering on the old address: a real listener on the dash port.
class OldAddressListener {
 public:
  // A failed listen leaves listener_ closed, so tests assert ok() first; otherwise the old address
  // would be silent and a refusal could not be put down to it. Leaving the scope frees the port,
  // which is how a test makes the address go quiet.
  explicit OldAddressListener(const std::string& ip) {
    auto l = platform::TcpListener::listen(ip, MYCHRON_PORT);
    if (l) listener_ = std::move(*l);
  }
  bool ok() const { return listener_.is_open(); }

 private:
  platform::TcpListener listener_;
};

// The MAC is in every reply a dash sends, so anyone can repeat it: a reply that answered no
// probe of ours moves nothing, and an answered one moves a record only off an address that
// no longer takes a connection.
TEST_F(Identity, MacMoveNeedsAnAnsweredProbeAndASilentOldAddress) {
  // Of the four combinations of evidence and old address, only the last, an answered probe and a
  // silent address, moves the record. The listener's scope separates the first two from the
  // others.
  const std::string mac = "02:5A:45:4B:2C:B5";
  const std::string old_ip = "127.0.44.185", new_ip = "127.0.44.184";  // its own listener
  auto e = engine_with(J{dash(old_ip, "MC5", "Ann", mac)});
  {
    OldAddressListener listener(old_ip);
    ASSERT_TRUE(listener.ok());
    e->reconcile_device_identity(new_ip, mac, UdpEvidence::unsolicited);
    EXPECT_TRUE(log->events().empty()) << "an unasked reply is not even worth a check";
    e->reconcile_device_identity(new_ip, mac, UdpEvidence::answered_probe);
    EXPECT_EQ(e->config_get("setup_devices")[0]["ip"], old_ip);
    auto refused = log->named("device.ip_change_ambiguous");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].field("reason"), "old_ip_still_live");
    EXPECT_EQ(refused[0].field("via"), "mac");
    EXPECT_EQ(refused[0].field("name"), "Ann");
  }
  e->reconcile_device_identity(new_ip, mac, UdpEvidence::unsolicited);
  EXPECT_EQ(e->config_get("setup_devices")[0]["ip"], old_ip) << "silence at the old address is not enough";
  EXPECT_TRUE(log->named("device.ip_changed").empty());

  e->reconcile_device_identity(new_ip, mac, UdpEvidence::answered_probe);
  EXPECT_EQ(saved_setup()[0]["ip"], new_ip);
  EXPECT_EQ(log->named("device.ip_changed").size(), 1u);
}

TEST_F(Identity, UnaskedReplyStillFillsTheMissingMacAtItsOwnAddress) {
  auto e = engine_with(J{dash(".92", "B", "Bob")});
  e->reconcile_device_identity(".92", "de:ad:be:ef:00:01", UdpEvidence::unsolicited);
  EXPECT_EQ(saved_setup()[0]["mac"], "DE:AD:BE:EF:00:01");
}

TEST_F(Identity, AddressAnswersWithARealListenerAndCountsBusyAsAlive) {
  OldAddressListener listener(kAnswering);
  ASSERT_TRUE(listener.ok());
  auto e = engine_with(J::array());
  EXPECT_TRUE(e->address_answers(kAnswering, 0.5));
  EXPECT_FALSE(e->address_answers("127.0.44.182", 0.2));
  e->mark_busy("127.0.44.182");
  EXPECT_TRUE(e->address_answers("127.0.44.182", 0.2)) << "busy counts as alive, no connect";
  // Cleared first, so that the next check rests on the download mark alone.
  e->clear_busy("127.0.44.182");
  e->mark_download_active("127.0.44.182");
  EXPECT_TRUE(e->address_answers("127.0.44.182", 0.2));
}

// The busy check and the probe's connect are one step: while a probe holds an address a
// listing waits for it, and while a listing runs no probe can take the address.
TEST_F(Identity, ProbeMarkAndListingNeverOverlap) {
  auto e = engine_with(J::array());
  const std::string ip = "127.0.44.183";
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const char* what) {
    std::lock_guard lock(order_mutex);
    order.emplace_back(what);
  };
  {
    // The probe takes the address before the thread starts, so mark_busy() has to wait in there
    // until the mark is released.
    auto mark = e->try_probe_mark(ip);
    ASSERT_TRUE(mark.has_value());
    std::thread listing([&] {
      e->mark_busy(ip);
      note("listing");
    });
    // Gives the thread time to reach mark_busy(); if that call didn't wait, the listing would be
    // noted during this sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Noted before the reset, since the listing can go on as soon as the mark is gone and might
    // get its note in first.
    note("probe ended");
    mark.reset();
    listing.join();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"probe ended", "listing"}));
  EXPECT_FALSE(e->try_probe_mark(ip).has_value()) << "a listing runs: no probe may connect";
  e->clear_busy(ip);
  EXPECT_TRUE(e->try_probe_mark(ip).has_value());
  // Shows that mark_busy() went on because the mark was released, not because it gave up waiting.
  EXPECT_TRUE(log->named("busy.probe_wait_timeout").empty());
}

TEST_F(Identity, NameMatchMovesOnlyWhenTheOldAddressIsGone) {
  auto e = engine_with(J{dash(kOld, "MyChron Blue", "Ann"), dash("127.0.44.10", "Other", "Bob")});
  auto alive = [&](const std::string& ip) { return e->address_answers(ip, 0.3); };
  {
    OldAddressListener listener(kOld);
    ASSERT_TRUE(listener.ok());
    // The names match apart from case, so the listener alone stops the move. The event carries the
    // name as it was asked for, in lower case.
    EXPECT_FALSE(e->reconcile_device_identity_by_name(kNew, "mychron blue", "", alive));
    EXPECT_EQ(e->config_get("setup_devices")[0]["ip"], kOld);
    auto refused = log->named("device.ip_change_ambiguous");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].field("reason"), "old_ip_still_live");
    EXPECT_EQ(refused[0].field("count"), "1");
    EXPECT_EQ(refused[0].field("name"), "mychron blue");
  }
  // The call by name takes no MAC, so the engine finds it in the registry under the new address
  // and stores it, in upper case, along with the move.
  e->registry().set_udp_identity(kNew, DiscoveryRecord{kNew, "", "", "", "", "0a:0b:0c:0d:0e:0f", ""});
  EXPECT_TRUE(e->reconcile_device_identity_by_name(kNew, "  MyChron Blue ", "", alive));
  J setup = saved_setup();
  EXPECT_EQ(setup[0]["ip"], kNew);
  EXPECT_EQ(setup[0]["mac"], "0A:0B:0C:0D:0E:0F");
  auto moved = log->named("device.ip_changed");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].field("via"), "name");
  EXPECT_EQ(moved[0].field("old_ip"), kOld);
  EXPECT_EQ(moved[0].field("name"), "MyChron Blue");
  EXPECT_NE(console.text().find(info("MyChron Blue moved " + kOld + " -> " + kNew +
                                     " (same dash, new IP)")),
            std::string::npos);
}

TEST_F(Identity, NoLivenessCheckMeansNoMove) {
  auto e = engine_with(J{dash(".181", "Blue", "Ann")});
  // Without a callback the old address is taken to be alive, so a caller that can't check causes
  // no move.
  EXPECT_FALSE(e->reconcile_device_identity_by_name(".180", "Blue", "", nullptr));
  EXPECT_EQ(log->named("device.ip_change_ambiguous").at(0).field("reason"), "old_ip_still_live");
}

TEST_F(Identity, BusyOldAddressCountsAsAlive) {
  auto e = engine_with(J{dash(std::string("127.0.44.191"), "Blue", "Ann")});
  e->mark_download_active(std::string("127.0.44.191"));  // nobody listens there: only the mark can say alive
  auto alive = [&](const std::string& ip) { return e->address_answers(ip, 0.3); };
  EXPECT_FALSE(e->reconcile_device_identity_by_name(kNew, "Blue", "", alive));
  EXPECT_EQ(log->named("device.ip_change_ambiguous").at(0).field("reason"), "old_ip_still_live");
}

// One case in which a name must not move a record. count is text because event fields are compared
// as strings.
struct Refusal {
  const char* label;
  J setup;
  std::string device_name, driver_name;
  std::string reason;  // empty: no event at all
  std::string count;
};
class NameRefusals : public Identity, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NameRefusals, LeaveEveryRecordUnchanged) {
  const auto& c = GetParam();
  auto e = engine_with(c.setup);
  int checks = 0;
  // Reports each address as gone, which would allow a move, so a refusal must come from the
  // records themselves. The counter shows that it was reached before any liveness check.
  auto gone = [&](const std::string&) { ++checks; return false; };
  EXPECT_FALSE(e->reconcile_device_identity_by_name(".180", c.device_name, c.driver_name, gone));
  EXPECT_EQ(e->config_get("setup_devices"), c.setup);
  auto refused = log->named("device.ip_change_ambiguous");
  if (c.reason.empty()) {
    EXPECT_TRUE(refused.empty());
  } else {
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].field("reason"), c.reason);
    EXPECT_EQ(refused[0].field("count"), c.count);
  }
  EXPECT_EQ(checks, 0) << "no liveness check for a refused case";
  EXPECT_TRUE(log->named("device.ip_changed").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameRefusals,
    ::testing::Values(
        Refusal{"names_differ_only_in_case", J{dash(".181", "Blue", "A"), dash(".182", "BLUE", "B")},
                "blue", "", "duplicate_name", "2"},
        Refusal{"new_address_claimed", J{dash(".181", "Blue", "A"), dash(".180", "Red", "B")},
                "Blue", "", "new_ip_claimed", "1"},
        Refusal{"both_names_empty", J{dash(".181", "", "")}, "  ", "", "", ""},
        Refusal{"no_candidates", J::array(), "Blue", "Ann", "", ""},
        Refusal{"nothing_matches", J{dash(".181", "Blue", "Ann")}, "Red", "Zoe", "", ""},
        Refusal{"already_here", J{dash(".180", "Blue", "Ann")}, "Blue", "", "", ""},
        Refusal{"lap_timer_ignored",
                J{{{"ip", ".181"}, {"device_name", "Blue"}, {"device_type", "unigo"}}}, "Blue",
                "", "", ""}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(Identity, DuplicateNameIsPrintedWithTheNameQuoted) {
  auto e = engine_with(J{dash(".181", "Blue", "A"), dash(".182", "blue", "B")});
  e->reconcile_device_identity_by_name(".180", "Blue", "", nullptr);
  EXPECT_NE(console.text().find(warning("Identity: 2 setup devices are named 'Blue'; not "
                                        "auto-updating IP. Fix the duplicate in Manage Devices.")),
            std::string::npos);
}

TEST_F(Identity, DriverNameIsTriedWhenTheDeviceNameMatchesNothing) {
  // The bytes C3 89 and C3 A9 are É and é in UTF-8, so the comparison ignores case beyond ASCII
  // too. The record has no device name, which leaves the driver name to match and to label the
  // event.
  auto e = engine_with(J{dash(".181", "", "\xC3\x89MILE")});
  auto gone = [](const std::string&) { return false; };
  EXPECT_TRUE(e->reconcile_device_identity_by_name(".180", "Nameless", "\xC3\xA9mile", gone));
  EXPECT_EQ(saved_setup()[0]["ip"], ".180");
  EXPECT_EQ(log->named("device.ip_changed").at(0).field("name"), "\xC3\x89MILE");
}

TEST_F(Identity, AlreadyHereOnlyStampsTheMacWithoutSaving) {
  auto e = engine_with(J{dash(".180", "Blue", "Ann")});
  e->registry().set_udp_identity(".180", DiscoveryRecord{".180", "", "", "", "", "00:aa:00:aa:00:aa", ""});
  // The record is already at .180, so nothing moves and the result is false. The MAC goes into
  // memory only, unlike the backfill by MAC, which saves at once.
  EXPECT_FALSE(e->reconcile_device_identity_by_name(".180", "Blue", "", nullptr));
  EXPECT_EQ(e->config_get("setup_devices")[0]["mac"], "00:AA:00:AA:00:AA");
  EXPECT_FALSE(saved_setup()[0].contains("mac")) << "saved with the next save only";
}

}  // namespace
}  // namespace zek
