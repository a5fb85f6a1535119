// Refusals, the owned-address rule and the device list of a cycle.

#include <gtest/gtest.h>

#include "collect/scan_rules.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Calls the scan rules as plain functions on flags, table rows, configuration and bytes built by
// hand, with no engine and no network. A refusal is an optional value, and an empty one means that
// the action may go ahead. The later tests settle which addresses belong to this laptop and what
// device each responding address becomes.
TEST(Refusals, SingleDashScanAndOneDashDownloadFollowTheirFlags) {
  // With both flags set, a scan of one dash is refused because of auto mode, not as busy. A
  // download doesn't look at auto mode: only a running operation holds it back.
  struct {
    bool auto_mode, running;
    std::optional<std::string> op, download;
  } cases[] = {
      {false, false, std::nullopt, std::nullopt},
      {true, false, "Auto mode is already watching this dash", std::nullopt},  // Auto Scan
      {true, true, "Auto mode is already watching this dash", std::string(BUSY_TEXT)},
      {false, true, std::string(BUSY_TEXT), std::string(BUSY_TEXT)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manual_op_refusal(c.auto_mode, c.running), c.op);
    EXPECT_EQ(manual_download_refusal(c.running), c.download);
  }
  EXPECT_EQ(std::string(BUSY_TEXT), "Busy \u2014 wait for the current operation to finish");
}

TEST(DownloadSelection, RefusesInOrderThenCollectsKeysOnceInSelectionOrder) {
  std::vector<TableRow> table(5);
  table[0].is_device = true;
  table[0].id = table[0].ip = "10.0.0.5";
  table[1].id = "10.0.0.5_a.xrz";
  table[1].parent = "10.0.0.5";
  table[2].id = "10.0.0.5_b.xrz";
  table[2].parent = "10.0.0.5";
  table[3].is_device = true;
  table[3].id = table[3].ip = "10.0.0.6";
  table[4].id = "10.0.0.7_c.xrz";  // time view: no parent

  // Busy comes first, although nothing is selected here either.
  EXPECT_EQ(download_selection(true, {}, table, true).refusal->title, "Busy");
  auto none = download_selection(false, {}, table, true).refusal;
  EXPECT_EQ(none->title, "No Selection");
  EXPECT_EQ(none->text,
            "Click rows in the table to select files, then press Download Selected.\n(Hold Ctrl "
            "or Shift to select multiple.)");
  EXPECT_EQ(none->icon, "info");
  // This dash has a row of its own but no file rows. The last argument picks the reason: true
  // gives Not Scanned, false No Sessions.
  EXPECT_EQ(download_selection(false, {"10.0.0.6"}, table, true).refusal->title, "Not Scanned");
  EXPECT_EQ(download_selection(false, {"10.0.0.6"}, table, false).refusal->title, "No Sessions");

  // A selected dash stands for its files, here a and b. b was already picked, so only a is added
  // at the end: c, b, a.
  auto picked =
      download_selection(false, {"10.0.0.7_c.xrz", "10.0.0.5_b.xrz", "10.0.0.5"}, table, false);
  EXPECT_FALSE(picked.refusal);
  EXPECT_EQ(picked.keys,
            (std::vector<std::string>{"10.0.0.7_c.xrz", "10.0.0.5_b.xrz", "10.0.0.5_a.xrz"}));
}

TEST(OwnedIps, ExplicitListElseSetupAddressesElseNoRestriction) {
  auto config = Json::parse(R"({"setup_devices": [{"ip": "10.0.0.5"}, {"driver_name": "x"},
                                                  {"ip": ""}, {"ip": "10.0.0.6"}]})");
  EXPECT_EQ(owned_ips_from_config(config), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
  // An explicit list replaces the setup addresses and isn't merged with them.
  config["owned_ips"] = Json::array({"10.0.0.9"});
  EXPECT_EQ(owned_ips_from_config(config), std::vector<std::string>{"10.0.0.9"});
  config["owned_ips"] = Json::array();
  config["setup_devices"] = Json::array();
  EXPECT_TRUE(owned_ips_from_config(config).empty());
  EXPECT_TRUE(owned_ips_from_config(Json::object()).empty());
}

TEST(BuildCycleDevices, TypesAndNamesEachRespondingAddress) {
  auto setup = Json::parse(R"([
    {"ip": "10.0.0.5", "driver_name": "Luca", "device_name": "", "device_type": "unigo"},
    {"ip": "10.0.0.6", "driver_name": "", "device_name": "MC-6"}])");
  std::map<std::string, DeviceKind> detected = {{"10.0.0.5", DeviceKind::mychron},
                                                {"10.0.0.6", DeviceKind::unigo},
                                                {"10.0.0.7", DeviceKind::unigo}};
  auto devices = build_cycle_devices({"10.0.0.7", "10.0.0.6", "10.0.0.5", "10.0.0.8"}, detected,
                                     setup);
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0].ip, "10.0.0.7");
  EXPECT_EQ(devices[0].kind, DeviceKind::unigo);   // detected
  EXPECT_EQ(devices[1].kind, DeviceKind::unigo);   // record has none: detected
  EXPECT_EQ(devices[1].driver_name, "Unknown"); // empty record name keeps the default
  EXPECT_EQ(devices[1].device_name, "MC-6");
  EXPECT_EQ(devices[2].kind, DeviceKind::unigo);   // the record wins over detection
  EXPECT_EQ(devices[2].driver_name, "Luca");
  EXPECT_EQ(devices[3].kind, DeviceKind::mychron); // nothing known
  for (const auto& d : devices) EXPECT_TRUE(d.connected);
}

TEST(HexBytes, UpperCasePairsSeparatedByBlanks) {
  // The length is given because the first byte is zero, where a plain literal would end as an
  // empty string.
  EXPECT_EQ(hex_bytes(std::string("\x00\x0f\xa5", 3)), "00 0F A5");
  EXPECT_EQ(hex_bytes(""), "");
}

}  // namespace
}  // namespace zek
