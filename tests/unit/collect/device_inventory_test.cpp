// Device names and the discovered inventory.

#include <gtest/gtest.h>

#include <filesystem>

#include "collect/device_inventory.h"
#include "collect/events.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

// The first record has both names; the second has a driver placeholder built from its address, an
// empty device name and a vehicle. The tests rely on this order when they index the list.
Json setup_list() {
  return Json::parse(R"([
    {"ip": "10.0.0.5", "driver_name": "Luca", "device_name": "MC-5", "device_type": "mychron"},
    {"ip": "10.0.0.6", "driver_name": "Device_10.0.0.6", "device_name": "", "vehicle": "K12"}
  ])");
}

// The same list as typed records, built anew on each call, so a test can change its copy freely.
std::vector<SetupDevice> setup_records() {
  std::vector<SetupDevice> records;
  for (const auto& record : setup_list()) records.push_back(SetupDevice::from_json(record));
  return records;
}

// The name goes into both the device and the driver field, so a function that copied the driver
// name from a reply by mistake would be noticed.
DiscoveryRecord reply(const std::string& ip, const std::string& name, const std::string& mac = "") {
  DiscoveryRecord r;
  r.ip = ip;
  r.device_name = name;
  r.driver_name = name;
  r.mac = mac;
  r.serial = "4242";
  return r;
}

MychronDevice listed(const std::string& ip, const std::string& driver, const std::string& name) {
  MychronDevice d(ip);
  d.driver_name = driver;
  d.device_name = name;
  return d;
}

TEST(SyncNamesFromUdp, StoresTheDashsDeviceNameAndSkipsPlaceholders) {
  auto setup = setup_records();
  std::vector<std::string> lines;
  // One reply repeats the stored name, one brings a new name with blanks around it, and one comes
  // from an address that is not in the list. Just the second may lead to a change and a message.
  std::map<std::string, DiscoveryRecord> udp = {{"10.0.0.5", reply("10.0.0.5", "MC-5")},
                                                {"10.0.0.6", reply("10.0.0.6", " Kart 6 ")},
                                                {"10.0.0.7", reply("10.0.0.7", "Stranger")}};
  EXPECT_TRUE(sync_setup_names_from_udp(setup, udp, lines));
  EXPECT_EQ(setup[1].device_name, "Kart 6");
  EXPECT_EQ(setup[0].device_name, "MC-5");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[10.0.0.6] Device name updated from dash: (none) \u2192 Kart 6"});
  EXPECT_EQ(setup[1].driver_name, "Device_10.0.0.6");  // only device names change here

  // Emptied so that the check at the end speaks for the next two calls alone.
  lines.clear();
  udp = {{"10.0.0.5", reply("10.0.0.5", "Unknown")}};
  EXPECT_FALSE(sync_setup_names_from_udp(setup, udp, lines));
  EXPECT_FALSE(sync_setup_names_from_udp(setup, {}, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(PromoteFromListing, DriverNameFollowsTheDashButTheUdpNameWins) {
  auto setup = setup_records();
  auto device = listed("10.0.0.5", "Marco", "MC-5 new");
  // The UDP reply still calls it "MC-5": that name stays.
  EXPECT_TRUE(promote_setup_entry(setup, device, reply("10.0.0.5", "MC-5"), std::nullopt));
  // The driver's name changed, which is why the call reported a change although the device name
  // stayed.
  EXPECT_EQ(setup[0].driver_name, "Marco");
  EXPECT_EQ(setup[0].device_name, "MC-5");
  // Without a differing UDP name the listing's name is stored.
  EXPECT_TRUE(promote_setup_entry(setup, device, std::nullopt, std::nullopt));
  EXPECT_EQ(setup[0].device_name, "MC-5 new");
  // Placeholders never replace a stored name; an unknown dash changes nothing.
  EXPECT_FALSE(promote_setup_entry(setup, listed("10.0.0.5", "Unknown", " "), std::nullopt,
                                   std::nullopt));
  // Both names are usable here; the result is false because no record has this address.
  EXPECT_FALSE(promote_setup_entry(setup, listed("10.9.9.9", "X", "Y"), std::nullopt,
                                   std::nullopt));
}

TEST(PromoteFromListing, VehicleLagsBehindAWriteOfThisRun) {
  auto setup = setup_records();
  // With both names unknown, the vehicle is the one thing left that can make the calls below
  // report a change.
  auto device = listed("10.0.0.6", "Unknown", "Unknown");
  device.metadata = {{"veicolo", "K7"}};
  // This run wrote "K9"; the listing still shows the vehicle of the last session.
  EXPECT_FALSE(promote_setup_entry(setup, device, std::nullopt, std::string("K9")));
  // The listing says K7 but this run wrote K9, so the listing is taken as outdated and the stored
  // K12 stays. Without a written value, as in the next call, K7 is accepted.
  EXPECT_EQ(setup[1].vehicle, "K12");
  EXPECT_TRUE(promote_setup_entry(setup, device, std::nullopt, std::nullopt));
  EXPECT_EQ(setup[1].vehicle, "K7");
  // An "Unknown" vehicle is an empty one, and an empty one is stored.
  device.metadata = {{"veicolo", "Unknown"}};
  EXPECT_TRUE(promote_setup_entry(setup, device, std::nullopt, std::nullopt));
  EXPECT_EQ(setup[1].vehicle, "");
  // No settings in the listing: the vehicle is left alone.
  device.metadata.clear();
  // The step before left the vehicle empty. A fresh value is needed to tell a vehicle left alone
  // from one that was cleared.
  setup[1].vehicle = "K3";
  EXPECT_FALSE(promote_setup_entry(setup, device, std::nullopt, std::nullopt));
}

TEST(SavedMetadata, CopiesDeviceDriverAndVehicleIncludingClearedOnes) {
  auto setup = setup_records();
  // The keys "device" and "pilota" end up in device_name and driver_name. An empty text is copied
  // too and clears "Luca", unlike a placeholder from a listing, which leaves the stored name in
  // place.
  EXPECT_TRUE(apply_saved_metadata_to_setup(
      setup, "10.0.0.5", {{"device", " MC-5B "}, {"pilota", ""}, {"campionato", "X"}}));
  EXPECT_EQ(setup[0].device_name, "MC-5B");
  EXPECT_EQ(setup[0].driver_name, "");
  EXPECT_FALSE(setup[0].to_json().contains("campionato"));
  // The blanks were removed when the name was stored, so the trimmed name now counts as no change.
  EXPECT_FALSE(apply_saved_metadata_to_setup(setup, "10.0.0.5", {{"device", "MC-5B"}}));
}

TEST(MakeSetupRecord, UsesPlaceholdersAndTheUdpIdentity) {
  auto device = listed("10.0.0.8", "Unknown", "Unknown");
  auto record = make_setup_record(device, reply("10.0.0.8", "X", "00:11:22:33:44:55"));
  EXPECT_EQ(record["driver_name"], "Device_10.0.0.8");
  // The reply's name "X" is not used for the new record; just its identity, the mac and the
  // serial, is taken over.
  EXPECT_EQ(record["device_name"], "");
  EXPECT_EQ(record["ip"], "10.0.0.8");
  EXPECT_EQ(record["device_type"], "mychron");
  EXPECT_EQ(record["mac"], "00:11:22:33:44:55");
  EXPECT_EQ(record["serial"], "4242");
  // Without a reply the key is left out altogether, not stored as an empty text.
  EXPECT_FALSE(make_setup_record(device, std::nullopt).contains("mac"));
}

TEST(RemoveSetupDevice, RemovesByAddressNotPosition) {
  Json setup = Json::parse(R"([{"ip":"a"},{"ip":"b"},{"ip":"c"},{"ip":"d"}])");
  remove_setup_device(setup, "b");
  // Once "b" is gone, "d" has moved from position 3 to 2, so a position noted earlier would no
  // longer fit. The unknown "zz" that follows changes nothing.
  remove_setup_device(setup, "d");
  remove_setup_device(setup, "zz");
  EXPECT_EQ(setup, Json::parse(R"([{"ip":"a"},{"ip":"c"}])"));
}

TEST(RememberDiscovered, ReportsAChangeOnlyWhenSomethingButLastSeenChanged) {
  Json list = Json::array();
  auto device = listed("10.0.0.5", "Luca", "Unknown");
  EXPECT_TRUE(remember_discovered(list, device, std::nullopt, "2026-01-01T10:00:00"));
  // The result says whether something worth saving changed. The new time is still written into the
  // list, as the next check shows, but does not count by itself.
  EXPECT_FALSE(remember_discovered(list, device, std::nullopt, "2026-01-01T10:05:00"));
  EXPECT_EQ(list[0]["last_seen"], "2026-01-01T10:05:00");
  EXPECT_EQ(list[0]["device_name"], "");
  // A mac that was not known before counts as a change, and so does the new device kind below.
  EXPECT_TRUE(remember_discovered(list, device, reply("10.0.0.5", "", "AA:BB:CC:DD:EE:FF"),
                                  "t"));
  device.kind = DeviceKind::unigo;
  EXPECT_TRUE(remember_discovered(list, device, std::nullopt, "t"));
  // A device without an address is not stored, and the others were matched by theirs, so the list
  // still has one entry.
  EXPECT_FALSE(remember_discovered(list, MychronDevice(""), std::nullopt, "t"));
  EXPECT_EQ(list.size(), 1u);
}

// Members are initialised in the order they are declared, and make_engine reads the output folder.
// The engine therefore has to stay last; it is also destroyed first, while the folders still
// exist.
class InventoryEngine : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  std::unique_ptr<MychronDownloader> engine = make_engine();

  // The output folder in the temporary folder, not a "downloads" folder in the working one.
  std::unique_ptr<MychronDownloader> make_engine() {
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    return std::make_unique<MychronDownloader>(options);
  }
};

TEST_F(InventoryEngine, ThreeScansOfOneDashSaveTheConfigurationOnce) {
  DeviceInventory inventory(*engine, nullptr);
  auto device = listed("10.0.0.5", "Luca", "MC-5");
  inventory.remember_device(device);
  ASSERT_TRUE(std::filesystem::exists(engine->config_file()));
  // Deleting the file makes a later save visible: if one of the next two scans wrote the
  // configuration, the file would be back.
  std::filesystem::remove(engine->config_file());
  inventory.remember_device(device);
  inventory.remember_device(device);
  EXPECT_FALSE(std::filesystem::exists(engine->config_file()));  // not written again
  EXPECT_EQ(inventory.discovered_devices().count("10.0.0.5"), 1u);

  // With a Setup list the inventory is no longer kept.
  engine->config_set("setup_devices", setup_list());
  inventory.remember_device(listed("10.0.0.9", "New", "N"));
  EXPECT_EQ(engine->config_get("discovered_devices").size(), 1u);
}

TEST_F(InventoryEngine, FriendlyNameAndScrubUseTheSetupRecords) {
  Json setup = setup_list();
  // The vehicle now equals the record's device name, which is the condition scrub_vehicle_names
  // looks for.
  setup[0]["vehicle"] = "MC-5";  // an old build stored the kart number as device name
  engine->config_set("setup_devices", setup);
  DeviceInventory inventory(*engine, nullptr);
  // The driver's name is preferred to the device name "MC-5". A placeholder is returned as stored,
  // and an address without a record is returned unchanged.
  EXPECT_EQ(inventory.friendly_name("10.0.0.5"), "Luca");
  EXPECT_EQ(inventory.friendly_name("10.0.0.6"), "Device_10.0.0.6");
  EXPECT_EQ(inventory.friendly_name("10.0.0.99"), "10.0.0.99");
  EXPECT_TRUE(inventory.scrub_vehicle_names());
  // Read back from the engine, so this also shows that the cleared name was stored there. The
  // second run finds nothing left to clear and reports no change.
  EXPECT_EQ(engine->config_get("setup_devices")[0]["device_name"], "");
  EXPECT_FALSE(inventory.scrub_vehicle_names());
}

}  // namespace
}  // namespace zek
