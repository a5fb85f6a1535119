#include <gtest/gtest.h>

#include <functional>

#include "engine/store/config_store.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

using J = nlohmann::ordered_json;

// Each typed getter reads its own key and falls back to its own default when the key is
// missing or holds the wrong type: a typo in either would go unnoticed by every caller.
struct GetterCase {
  std::string key;
  J stored;     // a value of the right type, unlike the default
  J fallback;   // what the getter answers without it
  std::function<J(const ConfigStore&)> read;
};

class TypedGetters : public ::testing::TestWithParam<GetterCase> {
 protected:
  test::TempHome home;
  ConfigStore store{home.path() / "config.json"};
};

TEST_P(TypedGetters, ReadTheirKeyAndFallBackToTheirDefault) {
  const GetterCase& c = GetParam();
  store.reset(J::object());
  EXPECT_EQ(c.read(store), c.fallback) << "missing";
  store.set(c.key, J::array());
  EXPECT_EQ(c.read(store), c.fallback) << "wrong type";
  store.set(c.key, c.stored);
  EXPECT_EQ(c.read(store), c.stored) << "stored";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TypedGetters,
    ::testing::Values(
        GetterCase{"subnet", "10.0.0.0/24", "auto", [](auto& s) { return J(s.setting(Settings::subnet)); }},
        GetterCase{"preferred_interface", "wifi", "auto",
                   [](auto& s) { return J(s.setting(Settings::preferred_interface)); }},
        GetterCase{"output_dir", "/data", "downloads", [](auto& s) { return J(s.setting(Settings::output_dir)); }},
        GetterCase{"enable_udp_discovery", false, true,
                   [](auto& s) { return J(s.setting(Settings::enable_udp_discovery)); }},
        GetterCase{"enable_mdns_discovery", false, true,
                   [](auto& s) { return J(s.setting(Settings::enable_mdns_discovery)); }},
        GetterCase{"enable_presence_heartbeat", false, true,
                   [](auto& s) { return J(s.setting(Settings::enable_presence_heartbeat)); }},
        GetterCase{"skip_downloaded", false, true, [](auto& s) { return J(s.setting(Settings::skip_downloaded)); }},
        GetterCase{"scan_threads", 8.0, 50.0, [](auto& s) { return J(s.setting(Settings::scan_threads)); }},
        GetterCase{"scan_timeout", 0.25, 1.5, [](auto& s) { return J(s.setting(Settings::scan_timeout, 1.5)); }},
        GetterCase{"presence_interval_s", 2.0, 5.0,
                   [](auto& s) { return J(s.setting(Settings::presence_interval_s)); }},
        GetterCase{"presence_offline_after_misses", 6.0, 3.0,
                   [](auto& s) { return J(s.setting(Settings::presence_offline_after_misses)); }}),
    [](const auto& p) { return p.param.key; });

}  // namespace
}  // namespace zek
