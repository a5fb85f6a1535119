// The lap timer's file-name grammar, the placeholder-name rule and the first driver.

#include <gtest/gtest.h>

#include "unigo/unigo_names.h"

namespace zek::unigo {
namespace {

// One row of the grammar table. The five expected fields are plain strings, and a file name that
// must be rejected is written with all five empty. The label becomes the test's name suffix, so it
// must be unique within the table and use only letters, digits and underscores, which is all
// googletest accepts there.
struct NameCase {
  const char* label;
  const char* filename;
  const char* date;
  const char* hour;
  const char* track;
  const char* driver;
  const char* championship;
};
// Found by googletest through argument-dependent lookup, so a failure shows the label instead of a
// dump of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class FilenameGrammar : public ::testing::TestWithParam<NameCase> {};

TEST_P(FilenameGrammar, Parses) {
  const auto& c = GetParam();
  auto row = parse_unigo_filename(c.filename);
  // A rejected name must still give all five keys, with empty values. The size is checked before
  // the lookups because operator[] on a map adds a missing key, which would hide its absence.
  EXPECT_EQ(row.size(), 5u);
  EXPECT_EQ(row["date"], c.date);
  EXPECT_EQ(row["hour"], c.hour);
  EXPECT_EQ(row["track_name"], c.track);
  EXPECT_EQ(row["pilota"], c.driver);
  EXPECT_EQ(row["campionato"], c.championship);
}

// The fields after date and time decide the reading. "2_North Loop_Driver One" has three, so the
// leading number is dropped as a counter. "12_Kart Park_Ann_Winter Series" leaves three after the
// counter: track, driver, championship. "3_A_B_C_Ann" leaves four, so the last is the driver and
// the rest join into track "A_B_C". A trailing underscore marks the field before it as
// championship when three are present, but "Track_Ann_" just has none. Six fields are accepted
// without that underscore and rejected with it.
INSTANTIATE_TEST_SUITE_P(
    Names, FilenameGrammar,
    ::testing::Values(
        NameCase{"track_driver", "240215_1030_North Loop_Driver One.uni", "2024-02-15", "10:30",
                 "North Loop", "Driver One", ""},
        NameCase{"championship_trailing", "250906_1013_CDE_Driver Two_Club Cup_.uni",
                 "2025-09-06", "10:13", "CDE", "Driver Two", "Club Cup"},
        NameCase{"counter", "240215_0901_2_North Loop_Driver One.uni", "2024-02-15", "09:01",
                 "North Loop", "Driver One", ""},
        NameCase{"counter_championship", "240215_0901_12_Kart Park_Ann_Winter Series.uni",
                 "2024-02-15", "09:01", "Kart Park", "Ann", "Winter Series"},
        NameCase{"trailing_two_fields", "240215_1030_Track_Ann_.uni", "2024-02-15", "10:30",
                 "Track", "Ann", ""},
        NameCase{"suffix_any_case", "240215_1030_Track_Ann.UNI", "2024-02-15", "10:30", "Track",
                 "Ann", ""},
        // Two middle fields: a numeric first one is the track, not a counter.
        NameCase{"numeric_track", "240215_1030_7_Ann.uni", "2024-02-15", "10:30", "7", "Ann", ""},
        NameCase{"six_middle_fields", "240215_1030_Big_Ring_North_Loop_East_Ann.uni",
                 "2024-02-15", "10:30", "Big_Ring_North_Loop_East", "Ann", ""},
        NameCase{"six_middle_fields_trailing", "240215_1030_Big_Ring_North_Loop_East_Ann_.uni", "",
                 "", "", "", ""},
        NameCase{"counter_then_four", "240215_1030_3_A_B_C_Ann.uni", "2024-02-15", "10:30",
                 "A_B_C", "Ann", ""},
        NameCase{"short_date", "24021_1030_Track_Ann.uni", "", "", "", "", ""},
        NameCase{"letters_in_date", "24O215_1030_Track_Ann.uni", "", "", "", "", ""},
        NameCase{"long_time", "240215_10300_Track_Ann.uni", "", "", "", "", ""},
        NameCase{"three_parts", "240215_1030_Track.uni", "", "", "", "", ""},
        NameCase{"three_parts_trailing", "240215_1030_Track_.uni", "", "", "", "", ""},
        NameCase{"empty", "", "", "", "", "", ""},
        NameCase{"only_suffix", ".uni", "", "", "", "", ""},
        NameCase{"no_suffix", "240215_1030_Track_Ann", "2024-02-15", "10:30", "Track", "Ann",
                 ""}),
    [](const auto& p) { return std::string(p.param.label); });

struct PlaceholderCase {
  const char* label;
  const char* name;
  const char* address;  // nullptr = not given
  bool placeholder;
};
void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.label; }

class PlaceholderRule : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderRule, Decides) {
  const auto& c = GetParam();
  // A null pointer must become nullopt here, since building a string_view from it is undefined
  // behaviour. An empty string stays a given address of length zero, so the table can test the two
  // separately.
  auto address = c.address ? std::optional<std::string_view>(c.address) : std::nullopt;
  EXPECT_EQ(is_placeholder_name(c.name, address), c.placeholder);
}

// Without an address, "Device_" counts as a placeholder only before four non-empty dotted groups,
// so three groups, an empty group or a word make it a real name. With an address, the name must
// equal it or be a "Device_" name containing it, so a device name carrying a different address is
// kept as real. Blank names and "Unknown" are placeholders in both situations.
INSTANTIATE_TEST_SUITE_P(
    Names, PlaceholderRule,
    ::testing::Values(PlaceholderCase{"empty", "", nullptr, true},
                      PlaceholderCase{"blank", "   ", nullptr, true},
                      PlaceholderCase{"unknown", "Unknown", nullptr, true},
                      PlaceholderCase{"unknown_padded", " Unknown ", nullptr, true},
                      PlaceholderCase{"device_address", "Device_192.168.0.34", nullptr, true},
                      PlaceholderCase{"device_racing", "Device Racing", nullptr, false},
                      PlaceholderCase{"device_underscore_word", "Device_Racing", nullptr, false},
                      PlaceholderCase{"device_three_groups", "Device_192.168.0", nullptr, false},
                      PlaceholderCase{"device_empty_group", "Device_192..0.34", nullptr, false},
                      PlaceholderCase{"driver", "Ann", nullptr, false},
                      PlaceholderCase{"is_address", "192.168.0.34", "192.168.0.34", true},
                      PlaceholderCase{"device_contains", "Device_192.168.0.34", "192.168.0.34", true},
                      PlaceholderCase{"device_contains_suffix", "Device_x_192.168.0.34_old",
                                      "192.168.0.34", true},
                      PlaceholderCase{"other_device_address", "Device_10.0.0.5", "192.168.0.34",
                                      false},
                      PlaceholderCase{"driver_with_address", "Ann", "192.168.0.34", false},
                      PlaceholderCase{"unknown_with_address", "Unknown", "192.168.0.34", true},
                      PlaceholderCase{"empty_address_is_none", "Device_1.2.3.4", "", true}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(FirstDriver, SkipsBlankAndMissingDrivers) {
  // The rows cover, in order, a missing key, a blank value, a padded name and a later name that
  // must not win.
  std::vector<UnigoRow> rows = {{{"name", "x.uni"}},
                                {{"pilota", "  "}},
                                {{"pilota", " Ann "}},
                                {{"pilota", "Bob"}}};
  EXPECT_EQ(first_driver_in_rows(rows), "Ann");
  // No rows at all and rows without a usable driver both give an empty string, not an error.
  EXPECT_EQ(first_driver_in_rows({}), "");
  EXPECT_EQ(first_driver_in_rows({{{"pilota", ""}}}), "");
}

}  // namespace
}  // namespace zek::unigo
