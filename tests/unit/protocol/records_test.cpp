/*
 * Covers how loosely typed device data becomes records: rows of text columns turn into sessions,
 * and a text blob turns into a metadata map. Sessions then produce display strings such as the lap
 * time and the summary line. The tests fix which input is forgiven, such as absent columns or
 * padding, and which makes a row unreadable.
 */
#include <gtest/gtest.h>

#include "engine/protocol/records.h"

namespace zek {
namespace {

struct BestCase {
  std::string best;
  std::string shown;
};

class BestTime : public ::testing::TestWithParam<BestCase> {};

// The stored text counts milliseconds: 83456 is 83 seconds and 456, shown as 1 minute 23.456.
TEST_P(BestTime, FormatsMinutesSecondsMillis) {
  SessionInfo s;
  s.best_time = GetParam().best;
  EXPECT_EQ(s.best_time_str(), GetParam().shown);
}

// Text that is not a plain number is shown as it is, and empty text as N/A, which keeps it
// distinct from a real 0. Minutes take a second digit at 600000.
INSTANTIATE_TEST_SUITE_P(Records, BestTime,
                         ::testing::Values(BestCase{"83456", "1:23.456"},
                                           BestCase{"5500", "0:05.500"},
                                           BestCase{"0", "0:00.000"},
                                           BestCase{"", "N/A"},
                                           BestCase{"1:02.3", "1:02.3"},
                                           BestCase{"600000", "10:00.000"},
                                           BestCase{"59999", "0:59.999"}));

TEST(SessionRow, FillsFieldsTrimsTextAndDerivesPath) {
  // The padding in name and nlap is deliberate: the path is derived from the trimmed name, so a
  // kept space would end up in it.
  SessionRow row{{"name", " a_1388.xrz "}, {"size", "1048576"}, {"date", "05/03/2026"},
                 {"hour", "11:13"},         {"nlap", " 12 "},    {"best", "83456"},
                 {"pilota", "Ann"},         {"track_name", "Lonato"}, {"veicolo", "K12"},
                 {"campionato", "WSK"},     {"venue_type", "FP1"}, {"device", "MC1"}};
  auto s = SessionInfo::from_row(row);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->filename, "a_1388.xrz");
  EXPECT_EQ(s->filepath, "1:/mem/a_1388.xrz");
  EXPECT_EQ(s->kind, DeviceKind::mychron);
  EXPECT_EQ(s->num_laps, 12);
  EXPECT_DOUBLE_EQ(s->size_mb(), 1.0);
  EXPECT_EQ(s->driver, "Ann");
  EXPECT_EQ(s->track, "Lonato");
  EXPECT_EQ(s->vehicle, "K12");
  EXPECT_EQ(s->championship, "WSK");
  EXPECT_EQ(s->venue_type, "FP1");
  // The device column is a label for display; the family comes from device_type, which this row
  // lacks, so the default applied above.
  EXPECT_EQ(s->device_label, "MC1");
  EXPECT_EQ(s->to_string(), "Session(a_1388.xrz, 1.0MB, 12 laps, best=1:23.456, driver=Ann)");
}

TEST(SessionRow, MissingColumnsTakeDefaultsAndBadNumbersMakeTheRowUnreadable) {
  auto bare = SessionInfo::from_row({{"name", "x.xrz"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->size, 0);
  EXPECT_EQ(bare->num_laps, 0);
  EXPECT_EQ(bare->best_time_str(), "N/A");

  auto unigo = SessionInfo::from_row({{"name", "u.uni"}, {"device_type", "unigo"}});
  EXPECT_EQ(unigo->kind, DeviceKind::unigo);

  // An absent number means 0, but one that is present must be a whole number after trimming. Even
  // the empty string rejects the row, so a damaged value cannot pass for zero laps or zero size.
  for (const char* bad : {"12.5", "abc", "", "1e3", "12 3"}) {
    EXPECT_FALSE(SessionInfo::from_row({{"name", "x"}, {"size", bad}})) << bad;
    EXPECT_FALSE(SessionInfo::from_row({{"name", "x"}, {"nlap", bad}})) << bad;
  }
}

TEST(Device, StartsWithPlaceholderNamesAndFormats) {
  MychronDevice d("10.0.0.7");
  EXPECT_EQ(d.device_name, "Unknown");
  EXPECT_EQ(d.driver_name, "Unknown");
  EXPECT_EQ(d.kind, DeviceKind::mychron);
  EXPECT_FALSE(d.listing_ok);
  EXPECT_FALSE(d.connected);
  EXPECT_TRUE(d.metadata.empty());
  d.sessions.resize(3);
  EXPECT_EQ(d.to_string(), "MychronDevice(10.0.0.7, driver=Unknown, sessions=3)");
  // Empty text counts as a placeholder as well, so callers need no separate test for it.
  EXPECT_TRUE(is_placeholder("Unknown"));
  EXPECT_TRUE(is_placeholder(""));
  EXPECT_FALSE(is_placeholder("Ann"));
}

struct BlobCase {
  const char* name;
  std::string text;
  Metadata expected;
};

class MetadataBlob : public ::testing::TestWithParam<BlobCase> {};

TEST_P(MetadataBlob, Parses) { EXPECT_EQ(parse_metadata_blob(GetParam().text), GetParam().expected); }

// Reading starts after the ">" that ends the opening marker and stops at "<USR" or, without one,
// at the end of the text. Entries may be split by pipes, line ends or both. Keys outside the known
// set, like foo, are dropped, and the value is what follows the first equals sign. The zero-byte
// case passes its length of 19, since a plain literal would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Records, MetadataBlob,
    ::testing::Values(
        BlobCase{"pipe_and_crlf", "<hUSR\x01\x02xx>device=K1|\r\npilota=Ann|\r\nfoo=bar\r\n<USR",
                 {{"device", "K1"}, {"pilota", "Ann"}}},
        BlobCase{"crlf_only", "<hUSRab>device=K1\r\npilota=Ann\r\n<USR", {{"device", "K1"}, {"pilota", "Ann"}}},
        BlobCase{"pipe_only", "<hUSRab>device=K1|pilota=Ann|<USR", {{"device", "K1"}, {"pilota", "Ann"}}},
        BlobCase{"trimmed_key_and_value", "<hUSR>veicolo = 12 |", {{"veicolo", "12"}}},
        BlobCase{"later_line_wins", "<hUSR>device=A|device=B|<USR", {{"device", "B"}}},
        BlobCase{"empty_value_kept", "<hUSR>venue_type=|", {{"venue_type", ""}}},
        BlobCase{"text_before_and_after", "junk<hUSRz>campionato=WSK|<USR>pilota=Bob|",
                 {{"campionato", "WSK"}}},
        BlobCase{"value_with_equals", "<hUSR>device=a=b|", {{"device", "a=b"}}},
        BlobCase{"zero_bytes_stripped", std::string("<hUSR>pilota=Ann\0\0|", 19), {{"pilota", "Ann"}}},
        BlobCase{"no_envelope", "device=K1|", {}},
        BlobCase{"empty", "", {}},
        BlobCase{"close_marker_right_after_open", "<hUSR<USR>device=K1|", {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zek
