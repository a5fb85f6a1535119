/*
 * Checks how the sidebar's rows are built and worded. A stored setup list is used as it is;
 * without one, stored discoveries are merged with the devices seen live, keyed by address. Titles,
 * subtitles and friendly names then pick the first usable name from each record, each with its own
 * idea of which placeholders to pass over.
 */
#include <gtest/gtest.h>

#include "collect/sidebar_entries.h"

namespace zek {
namespace {

using json = nlohmann::ordered_json;

MychronDevice live(const std::string& ip, const std::string& driver, const std::string& name,
                   const std::string& type = "mychron") {
  MychronDevice d(ip);
  d.driver_name = driver;
  d.device_name = name;
  d.kind = device_kind_from(type);
  return d;
}

TEST(SidebarEntries, SetupListIsShownAsStoredInItsOwnOrder) {
  json setup = json::array({{{"ip", "10.0.0.9"}, {"driver_name", "Zed"}},
                            {{"ip", "10.0.0.10"}, {"driver_name", "Ann"}}});
  json discovered = json::array({{{"ip", "10.0.0.1"}}});
  std::map<std::string, MychronDevice> seen{{"10.0.0.2", live("10.0.0.2", "Bob", "MC")}};
  auto rows = build_sidebar_entries(setup, discovered, seen);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["ip"], "10.0.0.9");
  EXPECT_EQ(rows[1]["ip"], "10.0.0.10");
}

TEST(SidebarEntries, LivePlaceholdersNeverOverwriteStoredNames) {
  // The second record has no address to be keyed by, so it yields no row. The three rows are the
  // stored .9, merged with its live device, plus the live-only .10 and .2.
  json discovered = json::array({
      {{"ip", "192.168.1.9"}, {"driver_name", "Ann"}, {"device_name", "Kart 7"},
       {"device_type", "mychron"}, {"last_seen", "2026-05-01T10:00:00"}},
      {{"driver_name", "no address"}},
  });
  std::map<std::string, MychronDevice> seen{
      {"192.168.1.9", live("192.168.1.9", "Unknown", "", "unigo")},
      {"192.168.1.10", live("192.168.1.10", "Unknown", "Unknown", "")},
      {"192.168.1.2", live("192.168.1.2", "Bob", "MC5")},
  };
  auto rows = build_sidebar_entries(json::array(), discovered, seen);
  ASSERT_EQ(rows.size(), 3u);
  // Sorted by address text: "...10" before "...2" before "...9".
  EXPECT_EQ(rows[0]["ip"], "192.168.1.10");
  EXPECT_EQ(rows[1]["ip"], "192.168.1.2");
  EXPECT_EQ(rows[2]["ip"], "192.168.1.9");

  // The live device reports "Unknown" and an empty name, and neither replaces the stored values.
  EXPECT_EQ(rows[2]["driver_name"], "Ann");
  EXPECT_EQ(rows[2]["device_name"], "Kart 7");
  EXPECT_EQ(rows[2]["device_type"], "unigo");  // the family is always the live one
  EXPECT_EQ(rows[2]["last_seen"], "2026-05-01T10:00:00");

  EXPECT_EQ(rows[0]["driver_name"], "Unknown");  // nothing stored: the placeholder fills in
  // The live device was built with an empty type, which ends up as the "mychron" family.
  EXPECT_EQ(rows[0]["device_type"], "mychron");
  EXPECT_EQ(rows[1]["driver_name"], "Bob");
}

struct TitleCase {
  json record;
  const char* title;
  const char* subtitle;
};

class EntryTexts : public ::testing::TestWithParam<TitleCase> {};

// The null pointer means no metadata is queued, so the second line comes from the record alone.
TEST_P(EntryTexts, TitleAndSecondLine) {
  EXPECT_EQ(setup_entry_title(GetParam().record), GetParam().title);
  EXPECT_EQ(setup_entry_subtitle(GetParam().record, nullptr), GetParam().subtitle);
}

// The title takes the device name, then the driver, then the family name. Blank text, "Unknown"
// with or without spaces around it, and values that are not text are passed over, as is a driver
// name equal to the address or to "Device_" plus that address; "Device_Bob" is kept. The second
// line prefers the vehicle to the driver, and is empty once the driver has moved up to the title.
INSTANTIATE_TEST_SUITE_P(
    SidebarEntries, EntryTexts,
    ::testing::Values(
        TitleCase{{{"ip", "10.0.0.5"}, {"device_name", "MC-A"}, {"driver_name", "Ann"}},
                  "MC-A", "Ann"},
        TitleCase{{{"ip", "10.0.0.5"}, {"device_name", ""}, {"driver_name", "Ann"}}, "Ann", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"device_name", " Unknown "}, {"driver_name", ""}},
                  "MyChron", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"device_type", "unigo"}}, "UNIGO", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"driver_name", "Device_10.0.0.5"}}, "MyChron", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"driver_name", "10.0.0.5"}}, "MyChron", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"driver_name", "Device_Bob"}}, "Device_Bob", ""},
        TitleCase{{{"ip", "10.0.0.5"}, {"device_name", "MC"}, {"vehicle", "K12"},
                   {"driver_name", "Ann"}},
                  "MC", "K12"},
        TitleCase{{{"ip", "10.0.0.5"}, {"device_name", "MC"}, {"vehicle", "Unknown"},
                   {"driver_name", "Ann"}},
                  "MC", "Ann"},
        TitleCase{{{"ip", 42}, {"device_name", 7}}, "MyChron", ""}));

// A queued "veicolo" value replaces the stored vehicle and is marked as pending. Queued metadata
// without that key changes nothing, so "K12" is still shown.
TEST(SidebarEntries, QueuedVehicleShowsAsPending) {
  json rec = {{"ip", "10.0.0.5"}, {"device_name", "MC"}, {"vehicle", "K12"}};
  Metadata pending{{"veicolo", "K99"}};
  EXPECT_EQ(setup_entry_subtitle(rec, &pending), "K99  (pending)");
  Metadata no_vehicle{{"pilota", "Ann"}};
  EXPECT_EQ(setup_entry_subtitle(rec, &no_vehicle), "K12");
  EXPECT_EQ(setup_entry_address({{"ip", " 10.0.0.5 "}}), "10.0.0.5");
}

TEST(SidebarEntries, LiveDeviceTitleUsesTheSameRule) {
  EXPECT_EQ(device_row_title(live("10.0.0.3", "Unknown", "Unknown", "unigo")), "UNIGO");
  EXPECT_EQ(device_row_title(live("10.0.0.3", "Ann", "Unknown")), "Ann");
}

// Names are compared with outer spaces removed, so " K12" matches "K12 ". The list is edited in
// place and the result says whether anything changed, which is why a second pass returns false.
TEST(SidebarEntries, ScrubEmptiesDeviceNamesThatAreReallyTheVehicle) {
  std::vector<SetupDevice> setup = {
      SetupDevice::from_json({{"ip", "a"}, {"device_name", " K12"}, {"vehicle", "K12 "}}),
      SetupDevice::from_json({{"ip", "b"}, {"device_name", "MC"}, {"vehicle", "K7"}})};
  EXPECT_TRUE(scrub_vehicle_names(setup));
  EXPECT_EQ(setup[0].device_name, "");
  EXPECT_EQ(setup[1].device_name, "MC");
  EXPECT_FALSE(scrub_vehicle_names(setup));
}

// Choosing the selected device again clears the selection, while choosing another one replaces it.
TEST(SidebarEntries, FocusTogglesAndFriendlyNamesPreferTheDriver) {
  EXPECT_EQ(toggle_device_selection(std::nullopt, "a"), "a");
  EXPECT_EQ(toggle_device_selection(std::string("a"), "b"), "b");
  EXPECT_EQ(toggle_device_selection(std::string("a"), "a"), std::nullopt);
  json setup = json::array({{{"ip", "10.0.0.1"}, {"driver_name", "Device_10.0.0.1"}},
                            {{"ip", "10.0.0.2"}, {"driver_name", ""}, {"device_name", "MC"}},
                            {{"ip", "10.0.0.3"}},
                            {{"ip", "10.0.0.4"}, {"driver_name", "Unknown"}, {"device_name", "K4"}},
                            {{"ip", "10.0.0.5"}, {"driver_name", "Unknown"}}});
  // Unlike the row title, friendly_name accepts a driver name made from the address. It moves on
  // to the device name only when the driver is empty or absent, and finally to the address, which
  // also covers an address not in the list.
  EXPECT_EQ(friendly_name(setup, "10.0.0.1"), "Device_10.0.0.1");
  EXPECT_EQ(friendly_name(setup, "10.0.0.2"), "MC");
  EXPECT_EQ(friendly_name(setup, "10.0.0.3"), "10.0.0.3");
  // The focus status skips the dash's "Unknown"; log lines keep it as they always did.
  EXPECT_EQ(focus_name(setup, "10.0.0.4"), "K4");
  EXPECT_EQ(focus_name(setup, "10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(focus_name(setup, "10.0.0.2"), "MC");
  EXPECT_EQ(friendly_name(setup, "10.0.0.5"), "Unknown");
  EXPECT_EQ(friendly_name(setup, "10.0.0.9"), "10.0.0.9");
}

}  // namespace
}  // namespace zek
