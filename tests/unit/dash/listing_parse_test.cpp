/*
 * Follows a listing reply from raw bytes to the names shown for a device. decode_ascii turns the
 * bytes into text, parse_listing_table finds the table's start and collects sessions and file
 * names up to a frame tag, and the remaining helpers word a failure or choose driver and device
 * names. Most inputs are built by framed() and row(), which rely on the column order in kHeader.
 */
#include <gtest/gtest.h>

#include "mychron/listing_parse.h"

namespace zek {
namespace {

// A listing frame as it arrives: 12 header bytes, the table, the footer.
std::string framed(const std::string& table) {
  // The 12 bytes are six of tag, two of size and four to close. The size goes low byte first: a
  // table of 300 bytes gives 0x2C, then 0x01. Two bytes hold at most 65535, so keep framed tables
  // below that.
  std::string out = "<hSTCP";
  out += static_cast<char>(table.size() & 0xFF);
  out += static_cast<char>((table.size() >> 8) & 0xFF);
  // The length is given because the text starts with zero bytes; without it the string would be
  // built empty and the header would come out four bytes short.
  out += std::string("\0\0\0>", 4);
  out += table;
  out += "<STCP\x12\x34>";
  return out;
}

// row() fills these 17 columns by position, so a column added or moved here needs the same change
// there.
const std::string kHeader =
    "name,size,date,hour,nlap,best,track_name,pilota,veicolo,campionato,venue_type,"
    "desired_racem,vehicle_type,duration,maxrpm,maxspeed,device\n";

std::string row(const std::string& name, const std::string& size = "1000",
                const std::string& driver = "Ann", const std::string& device = "Kart A") {
  return name + "," + size + ",05/03/2026,11:13:00,12,83456,Lonato," + driver +
         ",K12,Club,FP1,,,600,14000,110," + device + "\n";
}

TEST(ListingTable, ParsesRowsAfterTheFrameHeaderAndStopsAtTheFooter) {
  const std::string text =
      decode_ascii(to_bytes(framed(kHeader + row("a_2.xrz") + row("a_1.xrz", "2048", "Bob"))));
  ListingTable t = parse_listing_table(text);
  ASSERT_EQ(t.sessions.size(), 2u);
  const DashSession& newest = t.sessions[0];
  EXPECT_EQ(newest.filename, "a_2.xrz");
  // The path is not in the table; it is made from the file name.
  EXPECT_EQ(newest.filepath, "1:/mem/a_2.xrz");
  EXPECT_EQ(newest.size, 1000);
  EXPECT_EQ(newest.driver, "Ann");
  EXPECT_EQ(newest.vehicle, "K12");
  EXPECT_EQ(newest.venue_type, "FP1");
  EXPECT_EQ(newest.device_label, "Kart A");
  EXPECT_EQ(t.sessions[1].driver, "Bob");
  EXPECT_EQ(t.sessions[1].size, 2048);
}

// The tag counts anywhere in a line, as in "junk<STCP more", and that line is dropped with what
// follows it. The row before it is kept.
TEST(ListingTable, ALineWithAFrameTagEndsTheTable) {
  const std::string text = kHeader + row("a_2.xrz") + "junk<STCP more\n" + row("a_1.xrz");
  EXPECT_EQ(parse_listing_table(text).sessions.size(), 1u);
  EXPECT_EQ(parse_listing_table(kHeader + row("a_2.xrz") + "<hSTNC\n" + row("a_1.xrz"))
                .sessions.size(),
            1u);
  // A "<" alone is data.
  EXPECT_EQ(parse_listing_table(kHeader + row("a<2.xrz") + row("a_1.xrz")).sessions.size(), 2u);
}

TEST(ListingTable, SkipsUnreadableRowsAndKeepsOnlyXrz) {
  // An unreadable row is skipped without ending the table. The extension is matched by case, so
  // "a_2.XRZ" is no session either, and only a_0.xrz is left.
  const std::string text = kHeader + row("a_3.xrz", "big") +  // size not a number
                           "a_4.xrz,100,05/03/2026\n" +        // values missing
                           row("a_2.XRZ") + row("a_1.drk") + row("a_0.xrz");
  ListingTable t = parse_listing_table(text);
  ASSERT_EQ(t.sessions.size(), 1u);
  EXPECT_EQ(t.sessions[0].filename, "a_0.xrz");
}

TEST(ListingTable, ShortRowIsReadableWhenOnlyUnreadColumnsAreMissing) {
  // Three values for four columns, but "extra" is not a column the reader uses. The row of a_4.xrz
  // in the test above lacks columns that are used and is skipped.
  const std::string text = "name,size,nlap,extra\na_1.xrz,10,3\n";
  ListingTable t = parse_listing_table(text);
  ASSERT_EQ(t.sessions.size(), 1u);
  EXPECT_EQ(t.sessions[0].num_laps, 3);
}

TEST(ListingTable, QuotedValuesKeepTheirCommas) {
  // Inside quotes a doubled quote stands for one, and a comma does not start a new column.
  const std::string text = "name,size,pilota\n\"a_1.xrz\",10,\"Ann, \"\"Jr\"\"\"\n";
  ListingTable t = parse_listing_table(text);
  ASSERT_EQ(t.sessions.size(), 1u);
  EXPECT_EQ(t.sessions[0].driver, "Ann, \"Jr\"");
}

// Keeps two failures apart: no table start at all, and a start with no line to read. In the last
// text "name," is found, but its line also holds a tag, so has_lines stays false.
TEST(ListingTable, NoStartNoLines) {
  EXPECT_FALSE(parse_listing_table("hello world").found_start);
  ListingTable only_header_frame = parse_listing_table("name,\n<STCP>\n");
  EXPECT_TRUE(only_header_frame.found_start);
  EXPECT_TRUE(only_header_frame.has_lines);
  ListingTable empty_after = parse_listing_table("xx name, <STCP");
  EXPECT_TRUE(empty_after.found_start);
  EXPECT_FALSE(empty_after.has_lines);
}

// The expected value is an offset into the text, or npos when no start is found.
struct StartCase {
  std::string text;
  std::size_t expected;
};

class CsvStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(CsvStart, FindsTheHeaderLine) {
  EXPECT_EQ(find_csv_start(GetParam().text), GetParam().expected);
}

// "name," is looked for first, then "name;", and both give the offset of the word itself, as in
// "ab name;size" with 3. An .xrz name instead leads back to the start of its line, and a lone
// carriage return ends a line too.
INSTANTIATE_TEST_SUITE_P(
    Markers, CsvStart,
    ::testing::Values(StartCase{"<hSTCP..>name,size\n", 9},
                      StartCase{"xx name;size\nname,size", 13},  // "name," wins over "name;"
                      StartCase{"ab name;size", 3},
                      StartCase{"junk\nfoo,a_1.xrz,1\n", 5},    // back to its line start
                      StartCase{"junk\rdate,pilota\n", 5},
                      StartCase{"a_1.xrz,1", 0},
                      StartCase{"nothing here", std::string::npos}));

TEST(ListingTable, HeaderFoundOnAnXrzRowListsTheFilesItSaw) {
  // No "name," column: the first .xrz line becomes the header, so no row has a file name.
  const std::string text = "a_3.xrz,10,x\na_2.xrz,20,y\nsomething,else\n";
  // The a_3.xrz line is used up as the header, so it is missing from files_seen, and "something"
  // does not look like a file name.
  ListingTable t = parse_listing_table(text);
  EXPECT_TRUE(t.sessions.empty());
  EXPECT_EQ(t.files_seen, (std::vector<std::string>{"a_2.xrz"}));
  EXPECT_EQ(no_sessions_reason(t.files_seen),
            "device responded but has no .xrz sessions \xe2\x80\x94 files found: a_2.xrz");
}

TEST(ListingTable, NoSessionsReasonNamesAtMostTenFiles) {
  std::string text = kHeader;
  // Even numbers get .XRK and odd ones .drk, so none is a session but all twelve count as files
  // seen. The limit of ten applies only to the wording: f_0 to f_9 are named, f_10 and f_11 are
  // not.
  for (int i = 0; i < 12; ++i) text += row("f_" + std::to_string(i) + (i % 2 ? ".drk" : ".XRK"));
  ListingTable t = parse_listing_table(text);
  EXPECT_TRUE(t.sessions.empty());
  ASSERT_EQ(t.files_seen.size(), 12u);
  const std::string reason = no_sessions_reason(t.files_seen);
  EXPECT_NE(reason.find("f_9.drk"), std::string::npos);
  EXPECT_EQ(reason.find("f_10"), std::string::npos);
  EXPECT_EQ(no_sessions_reason({}),
            "device responded but has no .xrz sessions (CSV rows had no recognizable filenames)");
  // A value ending in "drk" without a dot counts as a file name too.
  EXPECT_EQ(parse_listing_table("name,size\n, 5 \nsessiondrk,1\n").files_seen,
            (std::vector<std::string>{"sessiondrk"}));
}

TEST(ListingText, DropsBytesOutsideAsciiAndPreviewsPrintably) {
  // The accented letter is two bytes in UTF-8 and both are dropped, while the control byte 0x01 is
  // ASCII and stays.
  const Bytes raw = to_bytes("M\xC3\xB3naco\x01\r\nx");
  EXPECT_EQ(decode_ascii(raw), "Mnaco\x01\r\nx");
  // Control bytes become dots, the carriage return and the line feed a space each, and white space
  // at both ends goes.
  EXPECT_EQ(raw_preview("  <h\x01\x02\r\nabc\t "), "<h..  abc");
  EXPECT_EQ(raw_preview(std::string(400, 'a')).size(), 300u);
}

// The last two fields are the expected result, the ones before them the input.
struct NamesCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> rows;  // (driver, device label), newest first
  std::string current_driver, current_device, live_device, live_driver;
  std::string driver, device;
};

class DeviceNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(DeviceNames, PicksTheBestSource) {
  const NamesCase& c = GetParam();
  std::vector<DashSession> sessions;
  for (const auto& [driver, device] : c.rows) {
    DashSession s;
    s.driver = driver;
    s.device_label = device;
    s.vehicle = "Vehicle";  // never a name source
    sessions.push_back(s);
  }
  // The current names go in driver first, the live names device first. They are all strings, so a
  // swap would compile unnoticed.
  auto [driver, device] = derive_device_names(sessions, c.current_driver, c.current_device,
                                              c.live_device, c.live_driver);
  EXPECT_EQ(driver, c.driver);
  EXPECT_EQ(device, c.device);
}

// Live names beat the rows, and a blank value in a row is passed over for the next one. "Unknown"
// counts as no name, so a known driver then names the device too: Ann and "Unknown" give Ann
// twice. An empty current device is left empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceNames,
    ::testing::Values(
        NamesCase{"live_names_win", {{"Old", "OldKart"}}, "Unknown", "Unknown", "Kart New", "Eve", "Eve", "Kart New"},
        NamesCase{"newest_row_with_a_value", {{"", ""}, {"Bob", "K2"}}, "Unknown", "Unknown", "", "", "Bob", "K2"},
        NamesCase{"current_device_kept", {{"Ann", ""}}, "Unknown", "Dash 7", "", "", "Ann", "Dash 7"},
        NamesCase{"driver_names_the_device", {}, "Ann", "Unknown", "", "", "Ann", "Ann"},
        NamesCase{"nothing_known", {}, "Unknown", "Unknown", "", "", "Unknown", "Unknown"},
        NamesCase{"empty_current_device", {}, "", "", "", "", "", ""}),
    [](const auto& p) { return p.param.label; });

// The pair is device first, then driver, the reverse of what derive_device_names returns. A
// missing blob or key gives empty text.
TEST(LiveNames, TrimmedFromTheBlob) {
  EXPECT_EQ(live_names_from_blob(std::nullopt), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(live_names_from_blob(Metadata{{"device", " K1 "}}),
            (std::pair<std::string, std::string>{"K1", ""}));
  EXPECT_EQ(live_names_from_blob(parse_metadata_blob("<hUSR..>device=K1|\r\npilota=Ann|<USR")),
            (std::pair<std::string, std::string>{"K1", "Ann"}));
}

TEST(ListingMetadata, LiveNamesOverTheNewestRow) {
  DashSession newest;
  newest.device_label = "Old";
  newest.driver = "Bob";
  newest.vehicle = "K9";
  newest.championship = "Club";
  newest.venue_type = "Race";
  // The live driver is empty, so Bob is kept from the row, while "New" replaces "Old". Fields
  // without a value still appear, with empty text.
  Metadata m = listing_metadata(newest, "New", "");
  EXPECT_EQ(m, (Metadata{{"device", "New"}, {"pilota", "Bob"}, {"veicolo", "K9"},
                         {"campionato", "Club"}, {"venue_type", "Race"}, {"desired_racem", ""},
                         {"vehicle_type", ""}}));
}

}  // namespace
}  // namespace zek
