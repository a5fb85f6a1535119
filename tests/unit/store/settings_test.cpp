#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/store/config_rules.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"

namespace zek {
namespace {

using J = nlohmann::ordered_json;

std::vector<std::string> keys_of(const J& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A fresh file lists its defaults in this order, whole numbers written whole: a reordered
// table or a 5.0 for a 5 would change every newly written file.
TEST(Settings, FreshFileKeepsItsOrderAndNumberShapes) {
  const J d = Settings::defaults();
  EXPECT_EQ(keys_of(d),
            (std::vector<std::string>{
                "subnet", "preferred_interface", "output_dir", "scan_threads", "scan_timeout",
                "skip_downloaded", "skip_recording_dashes", "hide_empty_sessions", "known_ips",
                "enable_mdns_discovery", "enable_presence_heartbeat", "presence_interval_s",
                "presence_offline_after_misses", "auto_interval", "championship", "round",
                "track", "session_name", "session_presets", "save_mode", "save_custom_parts",
                "setup_devices", "discovered_devices", "theme", "font_size"}));
  EXPECT_EQ(d["scan_threads"].dump(), "50");
  EXPECT_EQ(d["scan_timeout"].dump(), "1.0");
  EXPECT_EQ(d["auto_interval"].dump(), "5");
  EXPECT_EQ(d["presence_offline_after_misses"].dump(), "3");
  EXPECT_EQ(d["save_custom_parts"], (J{"championship", "track", "driver"}));
  EXPECT_EQ(d["session_presets"].size(), 21u);
  EXPECT_EQ(d["session_presets"].back(), "Qualifying");
  EXPECT_EQ(default_config(), d);
}

// Each read gives the stored value of its own type, and the default when the key is missing
// or holds another type. Every default read back from a fresh file is the setting's own.
TEST(Settings, ReadsFallBackToTheDefaultOnAMissingOrMistypedValue) {
  const J fresh = Settings::defaults();
  EXPECT_TRUE(Settings::get(fresh, Settings::hide_empty_sessions));
  EXPECT_EQ(Settings::get(fresh, Settings::subnet), "auto");
  EXPECT_EQ(Settings::get(fresh, Settings::auto_interval), 5.0);

  const J odd = {{"hide_empty_sessions", "no"}, {"subnet", 7}, {"auto_interval", "10"},
                 {"view_mode", "by_time"},      {"output_dir", ""}};
  EXPECT_TRUE(Settings::get(odd, Settings::hide_empty_sessions));
  EXPECT_EQ(Settings::get(odd, Settings::subnet), "auto");
  EXPECT_EQ(Settings::get(odd, Settings::auto_interval), 5.0);
  EXPECT_EQ(Settings::get(odd, Settings::view_mode), "by_time");
  EXPECT_FALSE(Settings::get(odd, Settings::hide_downloaded));
  // Empty text is a stored value for the readers, and the default for the dialog's choices.
  EXPECT_EQ(Settings::get(odd, Settings::output_dir), "");
  EXPECT_EQ(Settings::choice(odd, Settings::output_dir), "downloads");
  EXPECT_TRUE(Settings::get(odd, Settings::known_ips).is_null());
  EXPECT_TRUE(Settings::get(J::array(), Settings::subnet) == "auto");
}

TEST(Settings, RefusesOnlyTheValuesAKnownCheckRefuses) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -1.0, 1440.5, inf, -inf, std::nan("")}) {
    EXPECT_TRUE(Settings::refusal("auto_interval", bad).has_value()) << bad;
  }
  for (double good : {0.5, 5.0, 1440.0}) {
    EXPECT_FALSE(Settings::refusal("auto_interval", good).has_value()) << good;
  }
  for (double bad : {0.0, -1.0, 2.5, 1025.0, inf, std::nan("")})
    EXPECT_TRUE(Settings::refusal("probes_in_flight", bad).has_value()) << bad;
  for (double good : {1.0, 254.0, 1024.0})
    EXPECT_FALSE(Settings::refusal("probes_in_flight", good).has_value()) << good;
  EXPECT_EQ(*Settings::refusal("auto_interval", 0),
            "The auto interval must be a number of minutes above 0 and at most 1440 (a day), "
            "not 0.");
  // A key this version does not know, or a setting without a check, takes any value.
  EXPECT_FALSE(Settings::refusal("my_own_key", -1).has_value());
  EXPECT_FALSE(Settings::refusal("scan_threads", -1).has_value());
  EXPECT_FALSE(Settings::refusal("auto_interval", "soon").has_value());
}

// Writing settings into a stored file changes their values in place: every key keeps its
// position, keys this version does not know keep their values, and a setting the file did
// not have goes last.
TEST(Settings, WritesKeepUnknownKeysAndTheStoredOrder) {
  const std::string text =
      R"({"theme":"light","zz_future":{"b":[1,"\u00e9"],"a":null},"auto_interval":3,)"
      R"("hide_empty_sessions":false,"x-tool":"kept"})";
  ConfigLoad loaded = load_config_text(text);
  ASSERT_FALSE(loaded.error);
  J config = loaded.config;
  Settings::set(config, Settings::theme, "dark");
  Settings::set(config, Settings::hide_empty_sessions, true);
  Settings::set(config, Settings::auto_interval, 2.5);
  Settings::set(config, Settings::owned_ips, {"10.0.0.5"});
  Settings::set(config, Settings::scan_threads, std::int64_t{8});

  const J again = load_config_text(dump_state_json(config)).config;
  EXPECT_EQ(again, config);
  const auto keys = keys_of(again);
  EXPECT_EQ(keys.front(), "subnet");  // the defaults first, as laid under the stored file
  EXPECT_EQ(keys.back(), "owned_ips");
  EXPECT_EQ(again["zz_future"].dump(), R"({"b":[1,"é"],"a":null})");
  EXPECT_EQ(again["x-tool"], "kept");
  EXPECT_EQ(Settings::get(again, Settings::theme), "dark");
  EXPECT_TRUE(Settings::get(again, Settings::hide_empty_sessions));
  EXPECT_EQ(Settings::get(again, Settings::auto_interval), 2.5);
  EXPECT_EQ(again["scan_threads"].dump(), "8");
  EXPECT_EQ(again["owned_ips"], (J{"10.0.0.5"}));
}

// A Setup record read and written back is the stored record itself: unknown keys, key order
// and the form of untouched fields (a number, an absent key) stay; a changed field is
// written in place, a new one last. Records that are not objects keep their position.
TEST(SetupDevice, RoundTripKeepsTheStoredRecord) {
  const J config = J::parse(R"({"setup_devices":[
      {"device_name":"Dash 7","ip":"10.0.0.7","future":{"z":1,"a":2},"vehicle":12},
      "not a record",
      {"ip":"10.0.0.8","driver_name":"Ann","device_type":"lap_timer"}],"other":true})");
  auto records = setup_devices_of(config);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].ip, "10.0.0.7");
  EXPECT_EQ(records[0].device_name, "Dash 7");
  EXPECT_EQ(records[0].vehicle, "");  // not a text
  EXPECT_EQ(records[1].ip, "");
  EXPECT_EQ(records[2].device_type, "lap_timer");

  J unchanged = config;
  set_setup_devices(unchanged, records);
  EXPECT_EQ(unchanged.dump(), config.dump());

  records[0].ip = "10.0.0.9";
  records[0].mac = "00:11:22:33:44:55";
  records[2].driver_name = "";
  J changed = config;
  set_setup_devices(changed, records);
  EXPECT_EQ(changed["setup_devices"][0].dump(),
            R"({"device_name":"Dash 7","ip":"10.0.0.9","future":{"z":1,"a":2},"vehicle":12,)"
            R"("mac":"00:11:22:33:44:55"})");
  EXPECT_EQ(changed["setup_devices"][1], "not a record");
  EXPECT_EQ(changed["setup_devices"][2].dump(),
            R"({"ip":"10.0.0.8","driver_name":"","device_type":"lap_timer"})");
  EXPECT_EQ(keys_of(changed), keys_of(config));

  EXPECT_TRUE(setup_devices_of(J::object()).empty());
  EXPECT_TRUE(setup_devices_of(J{{"setup_devices", "oops"}}).empty());
}

}  // namespace
}  // namespace zek
