// Badges: the heartbeat gate, what survives what, the pause notices and first-seen dashes.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "collect/device_inventory.h"
#include "collect/live_presence.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

// Feeds LivePresence one event after another and checks the badge, the notices and the stored
// devices that come out. Script turns words such as hb-up or chip:ok into calls for this one
// address, so a row of the badge table reads from left to right and its last state counts.
// Script's log and auto_jobs play the front end: the hooks write to the one and look into the
// other. FirstSeen puts a real engine and inventory behind the same class, with a clock that the
// test moves by hand.
constexpr const char* IP = "10.0.0.5";

TEST(ChipStatusToBadge, MapsEveryStatus) {
  const std::vector<std::pair<ChipStatus, Badge>> cases = {
      {ChipStatus::fetching, Badge::ongoing}, {ChipStatus::ok, Badge::online},
      {ChipStatus::slow, Badge::online}, {ChipStatus::timeout, Badge::offline}};
  for (const auto& [status, expected] : cases)
    EXPECT_EQ(chip_status_to_badge(status), expected) << chip_status_word(status);
}

// Finds the status whose chip_status_word equals the text after "chip:". ADD_FAILURE marks the
// test as failed but doesn't leave the function, so a value still has to be returned.
ChipStatus chip_from(const std::string& word) {
  for (auto s : {ChipStatus::fetching, ChipStatus::ok, ChipStatus::slow, ChipStatus::timeout})
    if (chip_status_word(s) == word) return s;
  ADD_FAILURE() << "unknown chip status " << word;
  return ChipStatus::timeout;
}

// A front end's world in words: heartbeat, scans, auto mode, applied in order to one dash.
struct Script {
  std::set<std::string> auto_jobs;
  std::vector<std::string> log;
  // The hooks hold this, so a Script has to stay where it was built: those of a copy would still
  // write to the first one's log. log and auto_jobs are declared earlier and therefore outlive
  // live.
  LivePresence live{LivePresence::Hooks{
      [this](const std::string& line) { log.push_back(line); }, [] {},
      [this](const std::string& ip) { return auto_jobs.count(ip) > 0; }, {}}};

  // Text after a colon is an argument: substr(8) drops "hb-down:", so hb-down:rs3 passes the
  // reason rs3. An unknown word fails the test, or a typing error in the table would pass as a
  // step without effect.
  void step(const std::string& word) {
    MychronDevice device(IP);
    if (word == "hb-up") live.presence_availability(true, "");
    else if (word == "hb-shared") live.presence_availability(true, "shared");
    else if (word.rfind("hb-down:", 0) == 0) live.presence_availability(false, word.substr(8));
    else if (word == "hb-online" || word == "hb-offline")
      live.presence_event(word == "hb-online" ? PresenceChange::online : PresenceChange::offline,
                          IP, {}, std::nullopt);
    else if (word.rfind("chip:", 0) == 0) live.scan_status(IP, chip_from(word.substr(5)));
    else if (word == "chips-connected" || word == "chips-absent") {
      device.connected = word == "chips-connected";
      live.device_chips({device});
    } else if (word == "count") live.device_count({device});
    else if (word == "job-start") {
      auto_jobs.insert(IP);
      live.auto_badge(IP, Badge::ongoing);
    } else if (word == "job-end") {
      // The job is gone before the closing badge is proposed, so the hook no longer reports a
      // transfer. Online is only a proposal: in TransferEndIsGated the heartbeat went offline
      // during the job, and the badge ends offline.
      auto_jobs.erase(IP);
      live.auto_badge(IP, Badge::online);
    } else if (word == "wedged") live.auto_badge(IP, Badge::wedged);
    else if (word == "recovered") live.device_recovered(IP);
    else ADD_FAILURE() << "unknown step " << word;
  }
};

// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. steps are words for Script::step separated by blanks; with none, a fresh
// LivePresence is checked.
struct BadgeCase {
  const char* name;
  const char* steps;
  const char* expected;
};

class Badges : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(Badges, EndsIn) {
  Script s;
  std::istringstream words(GetParam().steps);
  for (std::string w; words >> w;) s.step(w);
  EXPECT_EQ(badge_word(s.live.badge(IP)), GetParam().expected) << GetParam().steps;
}

// While the heartbeat is up, its verdict beats a scan's ok or timeout, but fetching still shows as
// ongoing. A pause lets scans decide and keeps the verdict: after hb-online, hb-down:error and
// chip:timeout give offline, and hb-up alone brings online back. A running transfer stays ongoing
// through heartbeat and scans. In these rows wedged gives way to a recovery, a new transfer or a
// plain device count, not to a heartbeat or a scan status.
INSTANTIATE_TEST_SUITE_P(
    Transitions, Badges,
    ::testing::Values(
        BadgeCase{"NoEvidence", "", "offline"},
        BadgeCase{"HeartbeatOnlineBeatsScanTimeout", "hb-up hb-online chip:timeout", "online"},
        BadgeCase{"HeartbeatOfflineBeatsGoodListing", "hb-up hb-offline chip:ok", "offline"},
        BadgeCase{"NoHeartbeatScanDecides", "chip:ok", "online"},
        BadgeCase{"NoHeartbeatScanTimeout", "chip:ok chip:timeout", "offline"},
        BadgeCase{"PausedHeartbeatLetsScansThrough", "hb-up hb-online hb-down:error chip:timeout",
                  "offline"},
        BadgeCase{"ResumeRestoresTheVerdict", "hb-up hb-online hb-down:error chip:timeout hb-up",
                  "online"},
        BadgeCase{"HeartbeatUnheardDashTakesTheProposal", "hb-up chip:slow", "online"},
        BadgeCase{"FetchingIsOngoing", "hb-up hb-offline chip:fetching", "ongoing"},
        BadgeCase{"DeviceListConnectedMark", "chips-connected", "online"},
        BadgeCase{"DeviceListAbsent", "chips-connected chips-absent", "offline"},
        BadgeCase{"WedgedSurvivesHeartbeat", "hb-up wedged hb-online hb-offline", "wedged"},
        BadgeCase{"WedgedSurvivesAvailability", "hb-up hb-online wedged hb-down:rs3 hb-up",
                  "wedged"},
        BadgeCase{"WedgedSurvivesScanStatus", "wedged chip:ok chip:fetching", "wedged"},
        BadgeCase{"WedgedSurvivesSetupDeviceList", "wedged chips-connected", "wedged"},
        BadgeCase{"GoodListingRecoversWedged", "wedged recovered", "online"},
        BadgeCase{"RecoverLeavesOtherBadges", "hb-up hb-offline recovered", "offline"},
        BadgeCase{"NewTransferReplacesWedged", "wedged job-start", "ongoing"},
        BadgeCase{"ScanWithoutSetupReplacesWedged", "wedged count", "online"},
        BadgeCase{"TransferStaysOngoingOnHeartbeat", "hb-up job-start hb-online", "ongoing"},
        BadgeCase{"TransferStaysOngoingOnScanOk", "job-start chip:ok", "ongoing"},
        BadgeCase{"TransferStaysOngoingOnDeviceList", "job-start chips-absent count", "ongoing"},
        BadgeCase{"TransferEndIsGated", "hb-up hb-online job-start hb-offline job-end",
                  "offline"},
        BadgeCase{"TransferEndWithoutHeartbeat", "job-start job-end", "online"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PresenceNotices, OnePausePerReasonAndOneLineForEachChange) {
  Script s;
  // Nine steps give six lines. The first hb-up is silent because nothing was paused, and the
  // second error and the second shared repeat the state already reported; going from error to rs3
  // is a new reason and gets its own line.
  for (const char* w : {"hb-up", "hb-down:error", "hb-down:error", "hb-down:rs3", "hb-up",
                        "hb-shared", "hb-shared", "hb-up", "hb-down:busy"})
    s.step(w);
  EXPECT_EQ(s.log, (std::vector<std::string>{
                       presence_pause_message("error"),
                       presence_pause_message("rs3"),
                       "Live status resumed.",
                       "UDP port 36002 is in use (Race Studio 3 open?) — live status continues "
                       "on a separate UDP port.",
                       "Live status back on UDP port 36002.",
                       "Live status paused: UDP port 36002 is in use by another program "
                       "(another copy of ZEK?). Falling back to scan-based status."}));
  EXPECT_TRUE(s.live.presence_paused());
}

TEST(NewDeviceNotice, OncePerDashAndRunNamedByDriverOrAddress) {
  Script s;
  EXPECT_TRUE(s.live.claim_new_device_notice("10.0.0.9"));
  EXPECT_FALSE(s.live.claim_new_device_notice("10.0.0.9"));
  EXPECT_TRUE(s.live.claim_new_device_notice("10.0.0.10"));

  MychronDevice device("10.0.0.9");
  EXPECT_EQ(new_device_notice_text(device), "\U0001F4E1  10.0.0.9  \u00B7  10.0.0.9");
  device.driver_name = "";
  EXPECT_EQ(new_device_notice_text(device), "\U0001F4E1  10.0.0.9  \u00B7  10.0.0.9");
  device.driver_name = "Luca";
  EXPECT_EQ(new_device_notice_text(device), "\U0001F4E1  Luca  \u00B7  10.0.0.9");
}

class FirstSeen : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  // Members are built from top to bottom and lean on those above: make_engine reads out's path,
  // the inventory takes the engine, and live gets pointers to both. The order has to stay.
  std::unique_ptr<MychronDownloader> engine = make_engine();
  double now = 1000.0;  // the inventory's clock
  DeviceInventory inventory{*engine, nullptr, [this] { return now; }};
  std::vector<std::string> owned;
  LivePresence live{LivePresence::Hooks{{}, {}, {}, [this] { return owned; }}, engine.get(),
                    &inventory};

  std::unique_ptr<MychronDownloader> make_engine() {
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    return std::make_unique<MychronDownloader>(options);
  }
  static DiscoveryRecord reply(const std::string& name) {
    DiscoveryRecord r;
    r.ip = "10.0.0.9";
    r.device_name = name;
    r.driver_name = name;
    r.mac = "00:11:22:33:44:55";
    return r;
  }
};

TEST_F(FirstSeen, WithoutSetupTheDashJoinsTheSidebarUnderItsUdpName) {
  live.presence_event(PresenceChange::first_seen, "10.0.0.9", reply("Kart 9"), true);
  auto seen = inventory.discovered_devices();
  // The count is asserted first, since operator[] on a map would add a missing address as an empty
  // entry.
  ASSERT_EQ(seen.count("10.0.0.9"), 1u);
  EXPECT_EQ(seen["10.0.0.9"].device_name, "Kart 9");
  EXPECT_EQ(engine->registry().kind("10.0.0.9"), DeviceKind::mychron);

  live.presence_event(PresenceChange::renamed, "10.0.0.9", reply("Kart 99"), true);
  EXPECT_EQ(inventory.discovered_devices()["10.0.0.9"].device_name, "Kart 99");
}

TEST_F(FirstSeen, APartitionedLaptopNeverAddsOtherDashes) {
  owned = {"10.0.0.5"};
  live.presence_event(PresenceChange::first_seen, "10.0.0.9", reply("Kart 9"), true);
  EXPECT_TRUE(inventory.discovered_devices().empty());
  // Ownership limits the sidebar list only; the kind of the dash is registered all the same.
  EXPECT_EQ(engine->registry().kind("10.0.0.9"), DeviceKind::mychron);
}

// A heartbeat round that hears thousands of new addresses: the live map and the stored list
// stop growing at their bound, and the configuration is saved once for the round, not once
// per address; the waiting change is saved with the next event after the interval.
TEST_F(FirstSeen, ThousandsOfNewAddressesAreBoundedAndSavedOncePerRound) {
  // Counts the entries in the file on disk, not in the engine's memory, which is how a finished
  // save is told from a waiting change. With exceptions off, a missing or broken file parses to a
  // discarded value and counts as 0.
  auto stored = [&] {
    std::ifstream in(engine->config().file());
    const auto saved = nlohmann::ordered_json::parse(in, nullptr, false);
    return saved.is_object() ? saved.value("discovered_devices", nlohmann::ordered_json::array()).size()
                             : std::size_t{0};
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
    live.presence_event(PresenceChange::first_seen, ip, reply("Kart"), true);
    live.presence_event(PresenceChange::online, ip, reply("Kart"), true);
  }
  EXPECT_EQ(inventory.discovered_devices().size(), DISCOVERED_MAX);
  EXPECT_EQ(engine->config_get("discovered_devices").size(), DISCOVERED_MAX);
  EXPECT_EQ(stored(), 1u) << "saved once, at the first address";

  // The clock stood still during the loop, so no later event could save. After five seconds a
  // single event about a known address writes out the whole list.
  now += 5.0;  // the next round
  live.presence_event(PresenceChange::offline, "10.1.0.1", reply("Kart"), false);
  EXPECT_EQ(stored(), DISCOVERED_MAX);
}

}  // namespace
}  // namespace zek
