/*
 * Checks how a session's details, the device's details and the user's settings become a
 * destination path: round folder, compact date, folder layout, file name, and the counter added
 * when a name is taken. Tables feed short test bodies, and the example session and device are
 * common starting points that tests copy and change. Hostile and overlong input goes through the
 * same naming functions as ordinary input, so one set of rules has to hold for both. The counter
 * checks put real files in a temporary folder, because whether a name is free depends on what lies
 * there.
 */
#include "engine/store/dest_path.h"

#include <gtest/gtest.h>

#include "engine/store/names.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// --- round grammar --------------------------------------------------------------------

struct RoundCase {
  std::string typed;
  std::string folder;
};
class RoundGrammar : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundGrammar, Folder) { EXPECT_EQ(round_folder_name(GetParam().typed), GetParam().folder); }

// One number, bare or behind R, Rd or Round in either letter case, becomes "Round N" without
// leading zeros. Two numbers joined by "-", ",", "+", "&" or "and" are put in ascending order, so
// "10-9" gives "Round 9-10"; they must be compared as numbers, since as text "10" sorts before
// "9". Input outside this grammar is kept as typed: "3 4" has no joiner, and "R3-R4" has a second
// prefix. Blank input gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundGrammar,
    ::testing::Values(RoundCase{"3", "Round 3"}, RoundCase{"Rd3", "Round 3"},
                      RoundCase{"R 3", "Round 3"}, RoundCase{"Round3", "Round 3"},
                      RoundCase{"03", "Round 3"}, RoundCase{"  round 7 ", "Round 7"},
                      RoundCase{"2-3", "Round 2-3"}, RoundCase{"3-2", "Round 2-3"},
                      RoundCase{"2,3", "Round 2-3"}, RoundCase{"2 and 3", "Round 2-3"},
                      RoundCase{"2 + 3", "Round 2-3"}, RoundCase{"4 & 05", "Round 4-5"},
                      RoundCase{"ROUND 4 AND 5", "Round 4-5"}, RoundCase{"10-9", "Round 9-10"},
                      RoundCase{"000", "Round 0"}, RoundCase{"Day 2", "Day 2"},
                      RoundCase{"Race 3", "Race 3"}, RoundCase{"3 4", "3 4"},
                      RoundCase{"1.5", "1.5"}, RoundCase{"R3-R4", "R3-R4"},
                      RoundCase{"Round", "Round"}, RoundCase{"", ""}, RoundCase{"   ", ""},
                      RoundCase{"2-", "2-"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// --- compact date and time -----------------------------------------------------------

struct WhenCase {
  std::string date, hour, expected;
};
class CompactDate : public ::testing::TestWithParam<WhenCase> {};

TEST_P(CompactDate, Text) {
  EXPECT_EQ(mychron_compact_datetime(GetParam().date, GetParam().hour), GetParam().expected);
}

// Day/month/year turns into two digits each of year, month and day, and the hour loses its colon
// and seconds: 5/3/2026 at 9:05 gives 260305_0905. Each half is dropped on its own when it does
// not fit, together with the underscore, so "11:13:0" with its one-digit second costs only the
// time. A date that starts with the year does not fit here, although unigo_file_name does read
// that form.
INSTANTIATE_TEST_SUITE_P(
    Table, CompactDate,
    ::testing::Values(WhenCase{"05/03/2026", "11:13:00", "260305_1113"},
                      WhenCase{"5/3/2026", "9:05", "260305_0905"},
                      WhenCase{" 05/03/2026 ", " 11:13 ", "260305_1113"},
                      WhenCase{"2026-03-05", "11:13:00", "1113"},
                      WhenCase{"05/03/2026", "", "260305"},
                      WhenCase{"05/03/26", "11:1", ""}, WhenCase{"", "", ""},
                      WhenCase{"123/03/2026", "111:13", ""},
                      WhenCase{"05/03/2026", "11:13:0", "260305"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// --- layouts and file names ----------------------------------------------------------

SessionInfo example_session() {
  // The best time is text in milliseconds: 83456 is 60000 + 23456, hence 1m23.456s in the expected
  // names. The date is day first, so it comes out as 260305. Several tables below spell out names
  // and folders made from these values and must change with them.
  SessionInfo s;
  s.filename = "a_1388.xrz";
  s.driver = "Ann";
  s.vehicle = "K 12";
  s.best_time = "83456";
  s.date = "05/03/2026";
  s.hour = "11:13:00";
  s.track = "Lonato";
  return s;
}

MychronDevice example_device() {
  // Not the session's driver, so an expected name shows which of the two supplied it.
  MychronDevice d("192.168.1.92");
  d.driver_name = "Bob";
  return d;
}

// Lonato is absent from the expected name: the session's own track goes into the folders, and the
// file name has a track only when the settings give one. 1388 is what follows the underscore in
// a_1388.xrz.
TEST(FileName, TheDocumentedExample) {
  DestSettings settings;
  settings.session_label = "FP1";
  EXPECT_EQ(mychron_file_name(settings, example_device(), example_session()),
            "Ann_K 12_FP1_1m23.456s_260305_1113_1388.xrz");
}

// The steps build on each other: each change stays in force for the names that follow, so their
// order matters.
TEST(FileName, FallbacksAndOptionalParts) {
  DestSettings settings;
  MychronDevice device = example_device();
  SessionInfo s = example_session();
  s.best_time = "";
  s.vehicle = "Unknown";
  // The word Unknown counts as no value in the session and in the metadata alike, so the vehicle
  // part vanishes together with its separator.
  device.metadata["veicolo"] = "Unknown";
  s.filename = "test.xrz";
  s.driver = "";
  // The slash is removed and the blanks on either side of it stay, which is why the expected names
  // have two blanks in the track.
  settings.track = "Lake / Kart";
  // Device driver, no vehicle, track override, NoTime, date, name without session number.
  EXPECT_EQ(mychron_file_name(settings, device, s), "Bob_Lake  Kart_NoTime_260305_1113_test.xrz");
  device.metadata["veicolo"] = "Rotax";
  // Unlike the vehicle, a missing driver is not left out: with neither source naming one, the file
  // name starts with Unknown. The vehicle now comes from the metadata, because the session still
  // has none.
  device.driver_name = "Unknown";
  s.date = "";
  s.hour = "";
  EXPECT_EQ(mychron_file_name(settings, device, s), "Unknown_Rotax_Lake  Kart_NoTime_test.xrz");
}

TEST(FileName, UnigoOne) {
  DestSettings settings;
  settings.session_label = "Q1";
  MychronDevice device("10.0.0.5");
  device.kind = DeviceKind::unigo;
  SessionInfo s;
  s.filename = "Ann_2026-03-05_11-13.uni";
  s.driver = "Ann";
  s.best_time = "61000";
  s.date = "2026-03-05";
  s.hour = "11:13";
  EXPECT_EQ(unigo_file_name(settings, device, s), "Ann_Q1_1m01.000s_260305_1113.uni");
  // Without date and hour, the listed file name less its suffix closes the new name in their
  // place, so sessions of one driver can still be told apart.
  s.date = "";
  s.hour = "";
  s.best_time = "";
  EXPECT_EQ(unigo_file_name(settings, device, s), "Ann_Q1_NoTime_Ann_2026-03-05_11-13.uni");
  // A filed session ends in its kind's suffix, whatever the device listed.
  s.filename = "Ann_2026-03-05_11-13.bat";
  EXPECT_EQ(unigo_file_name(settings, device, s), "Ann_Q1_NoTime_Ann_2026-03-05_11-13.uni");
  s.filename = "Ann";
  EXPECT_EQ(unigo_file_name(settings, device, s), "Ann_Q1_NoTime_Ann.uni");
  // The suffix follows the device kind here too, and 0007 keeps its zeros because the number is
  // carried over as text.
  device.kind = DeviceKind::mychron;
  s.filename = "a_0007.exe";
  EXPECT_EQ(mychron_file_name(settings, device, s), "Ann_Q1_NoTime_0007.xrz");
}

// The last suffix decides, whatever its letter case: a.xrk.bat ends in .bat and is refused, and so
// is the bare word xrk, which has no dot. A folder or a counter in front of the suffix makes no
// difference.
TEST(FileName, OnlySessionSuffixesAreOpened) {
  for (const char* name : {"a.xrk", "a.xrz", "a.uni", "a.XRK", "dir/a (2).Uni"})
    EXPECT_TRUE(is_filed_session_name(name)) << name;
  for (const char* name : {"a.bat", "a.command", "a.xrk.bat", "a.uni.part", "xrk", "a", ".xrk.exe"})
    EXPECT_FALSE(is_filed_session_name(name)) << name;
}

struct LayoutCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* label;
  nlohmann::ordered_json config;
  std::vector<std::string> folders;
};
class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, Folders) {
  auto settings = DestSettings::from_config(GetParam().config);
  EXPECT_EQ(dest_folders(settings, example_device(), example_session()), GetParam().folders);
}

using J = nlohmann::ordered_json;
// The standard order is championship, round, track, session name, and the configured track
// replaces the session's. Custom mode takes its levels from save_custom_parts in the order listed
// and skips empty levels and names it does not know; without that list there are no folders at
// all. A text made up of forbidden characters becomes Unknown instead of an empty level. A value
// of the wrong JSON type reads as if it were absent, so save_mode falls back to standard.
INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    ::testing::Values(
        LayoutCase{"flat", J{{"save_mode", "flat"}, {"championship", "X"}}, {}},
        LayoutCase{"standard_track_only", J::object(), {"Lonato"}},
        LayoutCase{"standard_all",
                   J{{"championship", " WSK "}, {"round", "rd 2"}, {"track", "Franciacorta"},
                     {"session_name", "FP1"}},
                   {"WSK", "Round 2", "Franciacorta", "FP1"}},
        LayoutCase{"unknown_mode_is_standard", J{{"save_mode", "weird"}}, {"Lonato"}},
        LayoutCase{"custom_date_driver",
                   J{{"save_mode", "custom"}, {"save_custom_parts", {"date", "driver"}}},
                   {"05-03-2026", "Ann"}},
        LayoutCase{"custom_empty_levels_skipped",
                   J{{"save_mode", "custom"},
                     {"save_custom_parts", {"championship", "round", "bogus", "session_name"}}},
                   {}},
        LayoutCase{"custom_without_parts", J{{"save_mode", "custom"}}, {}},
        LayoutCase{"championship_of_asterisks", J{{"championship", "***"}}, {"Unknown", "Lonato"}},
        LayoutCase{"wrong_types_ignored",
                   J{{"championship", 5}, {"save_mode", J::array()}, {"track", nullptr}},
                   {"Lonato"}}),
    [](const auto& p) { return std::string(p.param.label); });

// In the standard layout an empty track gets a placeholder folder, while an empty championship,
// round or session name is skipped.
TEST(Layouts, NoTrackAnywhereGivesUnknownTrack) {
  SessionInfo s = example_session();
  s.track = "";
  EXPECT_EQ(dest_folders(DestSettings{}, example_device(), s),
            std::vector<std::string>{"Unknown Track"});
}

// --- hostile names never leave the output folder -------------------------------------

struct HostileCase {
  const char* label;
  std::string driver, vehicle, filename, best, date, hour, track;
};
class HostileNames : public ::testing::TestWithParam<HostileCase> {};

// Judges the path by its text alone, so nothing has to exist on disk. lexically_relative returns
// an empty path when p cannot be expressed relative to root; the failed assertion then leaves this
// helper but does not end the test that called it.
void expect_inside(const fs::path& root, const fs::path& p) {
  fs::path rel = p.lexically_relative(root);
  ASSERT_FALSE(rel.empty());
  for (const auto& part : rel) {
    std::string s = path_to_utf8(part);
    EXPECT_NE(s, "..") << p;
    EXPECT_NE(s, ".") << p;
    EXPECT_FALSE(s.empty()) << p;
    EXPECT_LE(s.size(), MAX_NAME_BYTES) << p;
    EXPECT_EQ(s.find_first_of("/\\:*?\"<>|"), std::string::npos) << p;
    EXPECT_FALSE(is_reserved_device_name(s)) << p;
    EXPECT_NE(s.back(), ' ') << p;
  }
  // The loop looks at single parts; this looks at the whole path once its dots are resolved, where
  // one that climbs out of the root would begin with two dots.
  EXPECT_FALSE(p.lexically_normal().lexically_relative(root.lexically_normal()).string().starts_with(".."));
}

// Each row is run for two device kinds and three layouts, six paths in all, because each kind has
// its own naming rules and the layouts turn different fields into folders.
TEST_P(HostileNames, StayInsideTheOutputFolder) {
  const auto& c = GetParam();
  const fs::path root = "/out/root";
  for (const char* type : {"mychron", "unigo"}) {
    for (const char* mode : {"standard", "flat", "custom"}) {
      MychronDevice device("10.0.0.1");
      device.kind = device_kind_from(type);
      device.driver_name = c.driver;
      device.metadata["veicolo"] = c.vehicle;
      SessionInfo s;
      s.filename = c.filename;
      s.driver = c.driver;
      s.vehicle = c.vehicle;
      s.best_time = c.best;
      s.date = c.date;
      s.hour = c.hour;
      s.track = c.track;
      // The hostile texts go in as settings too: championship and round can become folders, and
      // the session name can end up in a folder or in the file name.
      J config{{"save_mode", mode},
               {"save_custom_parts", {"championship", "round", "track", "driver", "date"}},
               {"championship", c.driver},
               {"round", c.track},
               {"session_name", c.vehicle}};
      fs::path p = build_dest_path(root, DestSettings::from_config(config), device, s);
      // Placed after the path is built and before it is checked, so a failure inside the helper
      // names the kind, the layout and the path.
      SCOPED_TRACE(std::string(type) + "/" + mode + ": " + p.string());
      expect_inside(root, p);
    }
  }
}

// Longer than the 255 bytes one name may have, so a folder or file name that took it over whole
// would fail the length check.
const std::string kLong(400, 'x');
INSTANTIATE_TEST_SUITE_P(
    Table, HostileNames,
    ::testing::Values(
        HostileCase{"dotdot", "..", "..", "../../etc/passwd", "..", "../..", "..", ".."},
        HostileCase{"separators", "a/b\\c", "x/../y", "..\\..\\x_12.xrz", "1:2", "1/2/3",
                    "1:2:3", "/abs"},
        HostileCase{"drive_letters", "C:", "D:\\", "C:evil.xrz", "C:", "C:/", "C:", "E:\\x"},
        HostileCase{"reserved", "CON", "nul", "AUX.xrz", "", "", "", "com1"},
        HostileCase{"suffix_tricks", "a", "b", "x.xrz/../../y", "", "", "", ""},
        HostileCase{"suffix_with_separator", "a", "b", "x./..", "", "", "", ""},
        HostileCase{"dots_only", "...", "....", "...", "...", "...", "...", "..."},
        HostileCase{"control_chars", "a\nb", "\t", "\x01_1.xrz", "\r", "\n", "\0", "\x7f"},
        HostileCase{"very_long", kLong, kLong, kLong + ".xrz", kLong, kLong, kLong, kLong},
        HostileCase{"long_suffix", "a", "b", "a_1." + kLong, "", "", "", ""},
        HostileCase{"non_numeric_best", "a", "b", "a_1.xrz", "../../x", "", "", ""}),
    [](const auto& p) { return std::string(p.param.label); });

// --- names near the file system's limit ----------------------------------------------

std::string rep(std::string_view unit, int n) {
  // n counts units, not bytes: rep(kE, 150) is 300 bytes long.
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Every lead byte followed by exactly its continuation bytes: a cut never halves a character.
bool whole_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the character's length: 0xC3 >> 5 is 6, so two bytes,
    // and 0xE6 >> 4 is 14, so three. A continuation byte in this place fits no case and gives 0,
    // which catches text that starts in the middle of a character.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Comes before the inner loop so that s[i + k] stays within the string; a character whose last
    // bytes were cut off fails here.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

struct LongNameCase {
  const char* label;
  bool unigo;
  std::string driver, vehicle, session_label, track, filename;
  // The expected value of the flag that the naming functions report through their last argument.
  bool shortened;
  std::string tail;                 // what the name must end with
  std::vector<std::string> whole;   // what must be in it uncut
  std::size_t size = 0;             // the exact length, where the cut is predictable
};
class LongNames : public ::testing::TestWithParam<LongNameCase> {};

// Example session: best lap 1m23.456s, 05/03/2026 11:13, dash file a_1388.xrz; a name of ours
// leaves room for ".part" and a " (N)" counter within 255 bytes.
TEST_P(LongNames, FreeTextsGiveWayAndTheRestStaysWhole) {
  const auto& c = GetParam();
  DestSettings settings;
  settings.session_label = c.session_label;
  settings.track = c.track;
  MychronDevice device("10.0.0.5");
  SessionInfo s = example_session();
  s.driver = c.driver;
  s.vehicle = c.vehicle;
  s.filename = c.filename;
  if (c.unigo) {
    device.kind = DeviceKind::unigo;
    // A long lap timer file name is tested without date and hour, because only then does it become
    // part of the result.
    s.date = c.filename.size() > 100 ? "" : "2026-03-05";
    s.hour = c.filename.size() > 100 ? "" : "11:13";
  }
  // Starts as the opposite of the expected value, so a naming function that does not set the flag
  // fails the check below.
  bool shortened = !c.shortened;
  const std::string name = c.unigo ? unigo_file_name(settings, device, s, &shortened)
                                   : mychron_file_name(settings, device, s, &shortened);
  EXPECT_EQ(shortened, c.shortened) << name;
  EXPECT_LE(name.size(), MAX_DEST_NAME_BYTES) << name;
  // The counter and ".part" take 13 bytes, and 242 + 13 = 255: a name at its limit still fits with
  // a five-digit counter and the partial file's suffix.
  EXPECT_LE(name.size() + std::string(" (10000).part").size(), MAX_NAME_BYTES);
  // Zero means no exact length is expected, as with three-byte letters, where the cut can end a
  // byte or two below the limit.
  if (c.size) {
    EXPECT_EQ(name.size(), c.size) << name;
  }
  // Protects the subtraction below: for a name shorter than the tail the unsigned difference would
  // wrap, and substr would throw.
  ASSERT_GE(name.size(), c.tail.size());
  EXPECT_EQ(name.substr(name.size() - c.tail.size()), c.tail) << name;
  for (const auto& w : c.whole) EXPECT_NE(name.find(w), std::string::npos) << w << " in " << name;
  EXPECT_TRUE(whole_utf8(name)) << name;
  EXPECT_EQ(name.find(" _"), std::string::npos) << "a cut left a blank before a separator";
}

// With separators this is 10 bytes of lap time, 12 of date and hour, 5 of session number and 4 of
// suffix, 31 in all. A 242-byte name has 211 left for the free texts.
const std::string kTail = "_1m23.456s_260305_1113_1388.xrz";
const std::string kE = "\xC3\xA9";          // two bytes
const std::string kKanji = "\xE6\x9D\xB1";  // three bytes

// AtTheLimit is 9 + 202 + 31 = 242 bytes. Four texts of 70 with three separators and the tail make
// 314, which is 72 too many, so each gives up 18 and ends at 52. With three-byte letters, 242 - 31
// - 9 leaves 202 bytes, room for 67 whole letters or 201 bytes. In CutAfterABlank those 202 bytes
// would end on the blank, which goes as well. In NoNumberLongDashName the other parts take 35
// bytes, leaving 207 for the dash's own name.
INSTANTIATE_TEST_SUITE_P(
    Table, LongNames,
    ::testing::Values(
        // "Ann_K 12_" + label + tail is 242 bytes with a 202-byte label.
        LongNameCase{"AtTheLimit", false, "Ann", "K 12", rep("L", 202), "", "a_1388.xrz", false,
                     kTail, {"Ann_K 12_" + rep("L", 202) + kTail}, 242},
        LongNameCase{"OneByteOver", false, "Ann", "K 12", rep("L", 203), "", "a_1388.xrz", true,
                     kTail, {"Ann_K 12_" + rep("L", 202) + kTail}, 242},
        // The longest text loses bytes first; four long ones end up alike.
        LongNameCase{"OneLongText", false, rep("D", 300), "K 12", "FP1", "", "a_1388.xrz", true,
                     kTail, {"_K 12_FP1" + kTail}, 242},
        LongNameCase{"FourLongTexts", false, rep("D", 70), rep("V", 70), rep("L", 70),
                     rep("T", 70), "a_1388.xrz", true, kTail,
                     {rep("D", 52) + "_" + rep("V", 52) + "_" + rep("L", 52) + "_" +
                      rep("T", 52) + kTail},
                     242},
        LongNameCase{"TwoByteLetters", false, rep(kE, 150), "K 12", "", "", "a_1388.xrz", true,
                     kTail, {"_K 12" + kTail}},
        LongNameCase{"ThreeByteLetters", false, "Ann", "K 12", "", rep(kKanji, 100),
                     "a_1388.xrz", true, kTail, {"Ann_K 12_"}},
        LongNameCase{"CutAfterABlank", false, "Ann", "K 12", rep("L", 201) + " " + rep("M", 50),
                     "", "a_1388.xrz", true, kTail, {"_" + rep("L", 201) + kTail}},
        // A dash file name without a session number stands in for it, and is cut only
        // when nothing else is left to cut.
        LongNameCase{"NoNumberLongDashName", false, "Ann", "K 12", "", "", rep("x", 300) + ".xrz",
                     true, "xxx.xrz", {"Ann_K 12_1m23.456s_260305_1113_xxx"}, 242},
        LongNameCase{"LapTimerLongFileName", true, "Ann", "", "", "", rep("u", 300) + ".uni",
                     true, "uuu.uni", {"Ann_1m23.456s_uuu"}, 242},
        LongNameCase{"LapTimerLongLabel", true, "Ann", "", rep("L", 300), "",
                     "Ann_2026-03-05_11-13.uni", true, "_1m23.456s_260305_1113.uni", {"Ann_LLL"},
                     242}),
    [](const auto& p) { return std::string(p.param.label); });

// The counter goes between the session number and the suffix, so the number survives. A 242-byte
// name grows by 4 to 246, and ".part" brings it to 251, still within 255.
TEST(LongNames, ACounterKeepsTheSessionNumberAndRoomForThePartialFile) {
  test::TempDir dir;
  DestSettings settings;
  settings.session_label = rep("L", 300);
  const std::string name = mychron_file_name(settings, example_device(), example_session());
  test::spit(dir.path() / name, "another session");
  const fs::path counted = avoid_foreign_file(dir.path() / name, std::nullopt);
  const std::string counted_name = path_to_utf8(counted.filename());
  // 13 is the length of the expected ending.
  EXPECT_EQ(counted_name.substr(counted_name.size() - 13), "_1388 (2).xrz");
  EXPECT_LE(counted_name.size() + std::string(".part").size(), MAX_NAME_BYTES);
}

// --- a session never replaces a different session ------------------------------------

TEST(ForeignFile, FreeNameIsKept) {
  // The second argument is the path recorded for this same session. nullopt means there is none,
  // so a file found under the name would belong to a different session.
  test::TempDir dir;
  fs::path dest = dir.path() / "Ann_NoTime_1.xrz";
  EXPECT_EQ(avoid_foreign_file(dest, std::nullopt), dest);
}

TEST(ForeignFile, ExistingDifferentSessionGetsACounter) {
  test::TempDir dir;
  fs::path dest = dir.path() / "Ann_NoTime_1.xrz";
  test::spit(dir.path() / "Ann_NoTime_1.xrk", "older session");  // converted earlier
  // The .xrk on disk blocks the .xrz name, because a session's file can have either suffix; what
  // has to be free is the name before it. The result keeps the suffix that was asked for.
  EXPECT_EQ(avoid_foreign_file(dest, std::nullopt), dir.path() / "Ann_NoTime_1 (2).xrz");
  test::spit(dir.path() / "Ann_NoTime_1 (2).xrz", "another");
  EXPECT_EQ(avoid_foreign_file(dest, std::nullopt), dir.path() / "Ann_NoTime_1 (3).xrz");
}

TEST(ForeignFile, SameSessionReplacesItsOwnFile) {
  test::TempDir dir;
  fs::path dest = dir.path() / "Ann_NoTime_1.xrz";
  test::spit(dir.path() / "Ann_NoTime_1.xrk", "this session, first download");
  // The record ends in .xrk and the download asks for .xrz. The two must still be seen as one
  // file, or every repeated download would get a new counter.
  auto recorded = path_to_utf8(dir.path() / "Ann_NoTime_1.xrk");
  EXPECT_EQ(avoid_foreign_file(dest, recorded), dest);
  // Downloaded earlier under a counter name: it comes back to that name.
  test::spit(dir.path() / "Ann_NoTime_1 (2).xrk", "ours");
  // Both the plain name and (2) exist now. The record names (2), so that one is reused instead of
  // the plain name or a new (3).
  auto recorded2 = path_to_utf8(dir.path() / "Ann_NoTime_1 (2).xrk");
  EXPECT_EQ(avoid_foreign_file(dest, recorded2), dir.path() / "Ann_NoTime_1 (2).xrz");
}

}  // namespace
}  // namespace zek
