/*
 * Plays several laptops that share one team folder, through history files that are mostly written
 * by hand. Records built here go into one JSON document per laptop, from disk or straight through
 * add_file() into a TeamView, which is then asked for sessions, duplicates and yielded dashes. The
 * last two tests run a whole engine over the same folder and call team_refresh() after writing
 * another laptop's file, before they ask about it. Each test has its own temporary directory, so
 * none depends on files left by another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "engine/mychron_downloader.h"
#include "collect/team_ops.h"
#include "engine/store/setup_device.h"
#include "engine/store/team_folder.h"
#include "tests/support/named_session.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The session as this laptop sees it on a dash. Callers spell date and hour differently from
// record() on purpose, "08/06/2024" and "9:30" against "8/6/2024" and "09:30", so a match shows
// that the values are compared and not their text.
SessionIdentity identity(std::int64_t size, const std::string& date, const std::string& hour,
                         const std::string& serial = {}) {
  SessionInfo s = test::named_session("a_0001.xrz");
  s.size = size;
  s.date = date;
  s.hour = hour;
  return SessionIdentity::of(s, serial);
}

// One download record as a history stores it. The timestamp and the hour are fixed, so two records
// differ only by path, size, date and serial; the serial key is left out when empty, not stored as
// an empty text.
J record(const std::string& path, std::int64_t size, const std::string& date,
         const std::string& serial = {}) {
  J r{{"path", path}, {"timestamp", "2024-06-08T12:00:00.000000"}, {"size", size},
      {"date", date}, {"hour", "09:30"}};
  if (!serial.empty()) r["serial"] = serial;
  return r;
}

J history_doc(const std::string& laptop, std::int64_t heartbeat, J downloaded,
              J claims = J::array()) {
  return J{{"format", 1},       {"laptop", laptop}, {"host", laptop + "-host"},
           {"heartbeat", heartbeat}, {"dashes", J::array({J{{"ip", "10.0.0.5"}}})},
           {"claims", claims}, {"downloaded", downloaded}};
}

class TeamFolderTest : public ::testing::Test {
 protected:
  // An engine over its own temporary home, its output folder there.
  static std::unique_ptr<MychronDownloader> make_engine(const test::TempHome& home) {
    MychronDownloaderOptions o;
    o.output_dir = home.path() / "out";
    o.conn_log = std::make_shared<test::RecordingConnLog>();
    return std::make_unique<MychronDownloader>(o);
  }
  // Just a path: the fixture does not create the folder, and a test below checks that it stays
  // absent while no team folder is set.
  fs::path root() const { return dir.path() / "team"; }
  fs::path team_file(const std::string& name) const { return root() / TEAM_DIR_NAME / name; }
  test::TempDir dir;
};

// What one laptop publishes is what another reads: paths relative to the team folder (a file
// filed elsewhere keeps its record without a path), every record of a name, and the session
// identity deciding, never the name alone.
TEST_F(TeamFolderTest, PublishedHistoryIsFoundByAnotherLaptopWithItsIdentity) {
  TeamPublication p;
  p.id = "laptopA";
  p.host = "Pit A";
  p.heartbeat = 1000;
  const std::string inside = (root() / "Lonato" / "FP1" / "a.xrk").string();
  J older = record((dir.path() / "elsewhere" / "old.xrk").string(), 30000, "1/6/2024");
  J newest = record(inside, 41000, "8/6/2024", "31007");
  // The earlier session of the same file name hangs under the newest record, so one name carries
  // two sessions with different identities.
  newest["earlier"] = J::array({older});
  // Nested braces whose entries are all pairs starting with a text become JSON objects, so this
  // reads as address, then file name, then record.
  p.history = J{{"downloaded", {{"10.0.0.5", {{"a_0001.xrz", newest}}}}}};
  ASSERT_TRUE(publish_team_history(p, root()));

  const J published = J::parse(slurp(team_history_file(root(), "laptopA")));
  const J& top = published["downloaded"]["10.0.0.5"]["a_0001.xrz"];
  EXPECT_EQ(top["path"], "Lonato/FP1/a.xrk");
  EXPECT_FALSE(top["earlier"][0].contains("path"));
  // The publication is given no time of its own; the expected value is the timestamp that record()
  // writes.
  EXPECT_EQ(published["changed"], "2024-06-08T12:00:00.000000");
  EXPECT_FALSE(fs::exists(team_file("laptopA.json.tmp")));

  const TeamView view = read_team_folder(root());
  ASSERT_EQ(view.laptops.size(), 1u);
  EXPECT_EQ(view.laptops[0].label(), "Pit A");
  // Counts the newest record and the one under "earlier", though there is one file name.
  EXPECT_EQ(view.laptops[0].sessions, 2);

  struct Case {
    const char* what;
    std::string ip;
    SessionIdentity session;
    std::string own;
    bool found;
  };
  const Case cases[] = {
      {"newest session, same address", "10.0.0.5", identity(41000, "08/06/2024", "9:30"), "B", true},
      {"earlier session", "10.0.0.5", identity(30000, "01/06/2024", "9:30"), "B", true},
      {"same name, another session", "10.0.0.5", identity(52000, "09/06/2024", "9:30"), "B", false},
      {"another address, same serial", "10.0.0.9", identity(41000, "08/06/2024", "9:30", "31007"), "B", true},
      {"another address, no serial", "10.0.0.9", identity(41000, "08/06/2024", "9:30"), "B", false},
      {"another address, other serial", "10.0.0.9", identity(41000, "08/06/2024", "9:30", "99"), "B", false},
      {"the laptop's own record", "10.0.0.5", identity(41000, "08/06/2024", "9:30"), "laptopA", false},
  };
  for (const Case& c : cases) {
    auto hit = view.find(c.ip, "a_0001.xrz", c.session, c.own);
    EXPECT_EQ(hit.has_value(), c.found) << c.what;
    if (hit && std::string(c.what) == "newest session, same address") {
      EXPECT_EQ(hit->label, "Pit A");
      EXPECT_EQ(hit->path, "Lonato/FP1/a.xrk");
    }
  }
}

// Two laptops editing one published history at once leave a conflict copy: its entries count
// as much as the file's, a record both hold counts once, and the copy stays on disk.
TEST_F(TeamFolderTest, ConflictCopiesAreMergedAndKept) {
  J first = {{"10.0.0.5", {{"a_0001.xrz", record("x/1.xrk", 30000, "1/6/2024")}}}};
  J second = {{"10.0.0.5",
               {{"a_0001.xrz", record("x/1.xrk", 30000, "1/6/2024")},
                {"a_0002.xrz", record("x/2.xrk", 26000, "1/6/2024")}}}};
  spit(team_file("laptopA.json"), history_doc("laptopA", 2000, first).dump());
  const fs::path copy = team_file("laptopA.sync-conflict-20240608-120000-ABCDEFG.json");
  spit(copy, history_doc("laptopA", 1000, second).dump());

  const TeamView view = read_team_folder(root());
  ASSERT_EQ(view.laptops.size(), 1u);
  // One record in the file and two in the copy, with a_0001.xrz in both: 1 + 2 - 1 = 2.
  EXPECT_EQ(view.laptops[0].sessions, 2);
  EXPECT_EQ(view.laptops[0].heartbeat, 2000);
  EXPECT_EQ(view.laptops[0].files.size(), 2u);
  SessionInfo second_session = test::named_session("a_0002.xrz");
  second_session.size = 26000;
  second_session.date = "01/06/2024";
  second_session.hour = "09:30";
  EXPECT_TRUE(view.find("10.0.0.5", "a_0002.xrz", SessionIdentity::of(second_session), "me"));
  // Both documents name laptopA, so the record they share is one laptop's session held twice on
  // disk and not a session filed by two laptops.
  EXPECT_TRUE(view.duplicates().empty());
  EXPECT_TRUE(fs::exists(copy));
}

// Another laptop's file is outside input: what is too large, malformed, nested too deep or
// not a history is skipped with its reason, and odd fields are dropped, never trusted.
TEST_F(TeamFolderTest, ForeignFilesAreBoundedAndChecked) {
  spit(team_file("big.json"), std::string(TEAM_HISTORY_MAX_BYTES + 1, ' '));
  spit(team_file("broken.json"), "{\"laptop\": ");
  // The brackets are balanced, so this is well-formed JSON and a parse error alone would not
  // account for its refusal.
  spit(team_file("deep.json"), std::string(200, '[') + std::string(200, ']'));
  spit(team_file("escape.json"), history_doc("../../etc", 1, J::object()).dump());
  // The first entry is an object whose fields all have the wrong type; the second is not an object
  // and adds nothing to the session count.
  J odd = {{"10.0.0.5",
            {{"a_0001.xrz", J{{"path", 7}, {"size", "big"}, {"date", J::array()}}},
             {"a_0002.xrz", "legacy text"}}}};
  spit(team_file("laptopB.json"), history_doc("laptopB", 5, odd).dump());
  spit(team_file("laptopB.json.tmp"), "ignored");

  const TeamView view = read_team_folder(root());
  ASSERT_EQ(view.laptops.size(), 1u);
  EXPECT_EQ(view.laptops[0].id, "laptopB");
  // The four are big, broken, deep and escape. The .tmp file is passed over without being
  // reported, and laptopB is read in spite of its odd records.
  EXPECT_EQ(view.skipped.size(), 4u);
  // The odd record kept no field; a record without any identity matches by name.
  EXPECT_EQ(view.laptops[0].sessions, 1);
  // A path that leaves the team folder, or an address that is not one, is not taken.
  J outside = {{"10.0.0.5",
                {{"a_0003.xrz", record("../../.ssh/id_rsa", 30000, "1/6/2024")},
                 {"a_0004.xrz", record("/etc/passwd", 30000, "1/6/2024")},
                 {"a_0005.xrz", record("Lonato/FP1/ok.xrk", 30000, "1/6/2024")}}}};
  J sneaky = history_doc("laptopC", 5, outside);
  sneaky["dashes"] = J::array({J{{"ip", "10.0.0.5; reboot"}, {"mac", "AA"}}, J{{"ip", "10.0.0.7"}}});
  TeamView more;
  ASSERT_TRUE(more.add_file("laptopC.json", sneaky));
  // Builds the identity that record() gives these entries, so that the lookup succeeds and the
  // path can be looked at on its own.
  const auto at = [&](const char* name) {
    SessionInfo s = test::named_session(name);
    s.size = 30000;
    s.date = "01/06/2024";
    s.hour = "09:30";
    return more.find("10.0.0.5", name, SessionIdentity::of(s), "me");
  };
  // A refused path costs the record only its path: the session still counts as downloaded. This
  // has to be asserted first, because the next lines dereference the results.
  ASSERT_TRUE(at("a_0003.xrz") && at("a_0004.xrz") && at("a_0005.xrz"));
  EXPECT_EQ(at("a_0003.xrz")->path, "");
  EXPECT_EQ(at("a_0004.xrz")->path, "");
  EXPECT_EQ(at("a_0005.xrz")->path, "Lonato/FP1/ok.xrk");
  // The entry with the bad address stays in the list with its address emptied, so the second dash
  // keeps index 1.
  ASSERT_EQ(more.laptops[0].dashes.size(), 2u);
  EXPECT_EQ(more.laptops[0].dashes[0].ip, "");
  EXPECT_EQ(more.laptops[0].dashes[1].ip, "10.0.0.7");
  EXPECT_FALSE(is_team_laptop_id("../../etc"));
  EXPECT_FALSE(is_team_laptop_id(""));
  EXPECT_TRUE(is_team_laptop_id(make_team_laptop_id()));
}

// A duplicate needs the same identity on two laptops. laptopC has the same address and file name,
// but size 31000 and another date, so it is not listed as a third holder.
TEST_F(TeamFolderTest, SessionsFiledByTwoLaptopsAreNamed) {
  J same = {{"10.0.0.5", {{"a_0001.xrz", record("x/1.xrk", 30000, "1/6/2024")}}}};
  J other = {{"10.0.0.5", {{"a_0001.xrz", record("x/1b.xrk", 31000, "2/6/2024")}}}};
  spit(team_file("laptopA.json"), history_doc("laptopA", 1, same).dump());
  spit(team_file("laptopB.json"), history_doc("laptopB", 1, same).dump());
  spit(team_file("laptopC.json"), history_doc("laptopC", 1, other).dump());
  const auto dups = read_team_folder(root()).duplicates();
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].filename, "a_0001.xrz");
  EXPECT_EQ(dups[0].laptops, (std::vector<std::string>{"laptopA-host", "laptopB-host"}));
}

// A takeover is exclusive: the latest claim on a dash wins among the laptops still there.
TEST_F(TeamFolderTest, ClaimedDashesAreLeftAloneByTheLaptopThatLostThem) {
  // Heartbeats and claims are in seconds, while the last argument of yielded() is in minutes: a
  // heartbeat 31 * 60 = 1860 seconds old is just past the limit of 30.
  const std::int64_t now = 100000;
  const TeamDash dash{"10.0.0.5", "AA:BB:CC:00:11:22", "Kart 1", "Ann", "mychron"};
  // The claim spells the MAC in lower case and the dash in upper case, so the match must ignore
  // case as well as the changed address.
  auto claim = [&](std::int64_t at, const std::string& mac) {
    TeamDash d{"10.0.0.99", mac, {}, {}, {}};  // moved since: the MAC says it is the same dash
    return J::array({TeamClaim{"laptopA", at, {d}}.to_json()});
  };
  struct Case {
    const char* what;
    std::int64_t b_heartbeat;
    std::int64_t b_claim_at;
    std::vector<TeamClaim> own;
    bool left_alone;
  };
  // The first case is the base. The second differs by laptopB's silence, which voids its claim;
  // the third by an own claim 30 seconds old, which beats laptopB's at 120.
  const Case cases[] = {
      {"claimed by a laptop still there", now - 60, now - 120, {}, true},
      {"claimed by a laptop gone since", now - 31 * 60, now - 40 * 60, {}, false},
      {"taken back later by this laptop", now - 60, now - 120, {TeamClaim{"laptopB", now - 30, {dash}}}, false},
  };
  for (const Case& c : cases) {
    TeamView view;
    view.add_file("laptopB.json",
                  history_doc("laptopB", c.b_heartbeat, J::object(), claim(c.b_claim_at, "aa:bb:cc:00:11:22")));
    auto left = view.yielded("laptopA", {dash}, c.own, now, 30);
    EXPECT_EQ(!left.empty(), c.left_alone) << c.what;
  }
}

// Runs the function on a missing file, on a file the team wrote and on a complete one. The result
// has two levels: whether the call succeeded, and inside it whether any pattern was added.
TEST_F(TeamFolderTest, StignoreGainsOnlyTheMissingPatterns) {
  const fs::path file = root() / ".stignore";
  ASSERT_TRUE(fs::create_directories(root()));
  auto added = ensure_team_stignore(root());
  ASSERT_TRUE(added);
  EXPECT_TRUE(*added);
  EXPECT_NE(slurp(file).find("*.part\n"), std::string::npos);
  EXPECT_NE(slurp(file).find("*.tmp\n"), std::string::npos);

  // The file has CRLF line ends, a "(?d)" prefix before *.tmp and no newline after "Videos". The
  // prefixed pattern counts as present, and *.part must begin a line of its own instead of
  // extending "Videos".
  const std::string team_lines = "// the team's\r\n(?d)*.tmp\r\nVideos";  // no final newline
  spit(file, team_lines);
  added = ensure_team_stignore(root());
  ASSERT_TRUE(added);
  EXPECT_TRUE(*added);
  const std::string now = slurp(file);
  // What the team wrote stays byte for byte at the front, line ends included.
  EXPECT_EQ(now.substr(0, team_lines.size()), team_lines);
  EXPECT_NE(now.find("\n*.part\n"), std::string::npos);
  EXPECT_EQ(now.find("\n*.tmp\n"), std::string::npos);

  added = ensure_team_stignore(root());
  ASSERT_TRUE(added);
  EXPECT_FALSE(*added);
  EXPECT_EQ(slurp(file), now);
}

// The engine with a team folder: sessions are filed under it, another laptop's record makes
// a session "downloaded" (and names its file), and each recorded download is published. With
// no team folder nothing of it happens: no id, no file.
TEST_F(TeamFolderTest, EngineFilesUnderTheTeamFolderAndConsultsTheTeam) {
  // Declared before the engine so that the engine is destroyed first, while its home and the
  // captured console still exist.
  test::TempHome home;
  test::ConsoleCapture console;
  auto engine_ptr = make_engine(home);
  MychronDownloader& engine = *engine_ptr;
  MychronDevice device("10.0.0.5");
  SessionInfo session = test::named_session("a_0001.xrz");
  session.size = 30000;
  session.date = "01/06/2024";
  session.hour = "09:30:00";

  EXPECT_EQ(engine.build_dest_path(device, session).parent_path().parent_path(), home.path() / "out");
  ASSERT_TRUE(engine.mark_downloaded("10.0.0.5", test::named_session("a_0009.xrz"), "x.xrk"));
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_TRUE(engine.setting(Settings::team_laptop_id).empty());

  engine.set_setting(Settings::team_folder, root().string());
  // Must be false here, so that the true after team_refresh() can come only from laptopB's record.
  EXPECT_FALSE(engine.was_downloaded("10.0.0.5", session));
  J theirs = {{"10.0.0.5", {{"a_0001.xrz", record("Lonato/a.xrk", 30000, "1/6/2024")}}}};
  spit(team_file("laptopB.json"), history_doc("laptopB", 1, theirs).dump());
  engine.team_refresh();
  EXPECT_TRUE(engine.was_downloaded("10.0.0.5", session));
  EXPECT_EQ(engine.team_holder("10.0.0.5", session)->label, "laptopB-host");
  // The record holds a path relative to the team folder; the engine returns it joined to this
  // laptop's own absolute root.
  EXPECT_EQ(engine.downloaded_path("10.0.0.5", session),
            (fs::absolute(root()).lexically_normal() / "Lonato" / "a.xrk").string());
  const fs::path dest = engine.build_dest_path(device, test::named_session("a_0002.xrz"));
  EXPECT_EQ(dest.lexically_relative(fs::absolute(root()).lexically_normal()).begin()->string(),
            "Unknown Track");

  // The test writes no file at dest: recording the download is enough to publish it. The laptop
  // id, still empty before the team folder was set, exists from here on.
  ASSERT_TRUE(engine.mark_downloaded("10.0.0.5", test::named_session("a_0002.xrz"), dest));
  const std::string id = engine.setting(Settings::team_laptop_id);
  ASSERT_TRUE(is_team_laptop_id(id));
  const J mine = J::parse(slurp(team_history_file(root(), id)));
  EXPECT_EQ(mine["downloaded"]["10.0.0.5"]["a_0002.xrz"]["path"],
            "Unknown Track/" + dest.filename().string());
  EXPECT_TRUE(fs::exists(root() / ".stignore"));
}

// The device menu offers a dash a gone laptop published; taking it over claims it first and
// puts it in this laptop's Setup list, after which it is this laptop's own. A laptop still
// there is not taken over.
TEST_F(TeamFolderTest, AGoneLaptopsDashIsOfferedAndTakenOver) {
  test::TempHome home;
  test::ConsoleCapture console;
  auto engine_ptr = make_engine(home);
  MychronDownloader& engine = *engine_ptr;
  engine.set_setting(Settings::team_folder, root().string());
  // The takeover calls accept no time, so the heartbeats must be set against the real clock: one
  // an hour old, the other current.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  spit(team_file("gone.json"), history_doc("gone", now - 3600, J::object()).dump());
  spit(team_file("here.json"), history_doc("here", now, J::object()).dump());
  engine.team_refresh();

  auto offer = team_takeover_offer(engine, "10.0.0.5");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->laptop, "gone");
  EXPECT_EQ(offer->label, "gone-host");
  EXPECT_FALSE(team_takeover_offer(engine, "10.0.0.6"));
  auto refused = team_takeover(engine, "here-host");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.failure().message.find("is not gone"), std::string::npos);

  // The laptop is named by its label here, while the claim checked below records its id, "gone".
  auto taken = team_takeover(engine, "gone-host");
  ASSERT_TRUE(taken) << taken.failure().message;
  const auto setup = setup_devices_of(engine.config_snapshot());
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].ip, "10.0.0.5");
  const auto claims = team_claims_of(engine.config_snapshot());
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].from, "gone");
  // The claim must also be in the published file, since that is where the other laptops read it.
  const J mine = J::parse(slurp(team_history_file(root(), engine.setting(Settings::team_laptop_id))));
  EXPECT_EQ(mine["claims"][0]["from"], "gone");
  EXPECT_FALSE(team_takeover_offer(engine, "10.0.0.5"));
}

}  // namespace
}  // namespace zek
