// Router recognition setup's rules: step glyphs, the sweep bar, the counting texts, what
// Confirm writes and which dashes the editor's scan adds.
#include "collect/setup_flow.h"

#include <gtest/gtest.h>

#include "collect/window_engine.h"
#include "engine/store/config_edit.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

TEST(SetupFlow, StepStatesMapToGlyphsAndPaletteColours) {
  // Each row is a state word, its glyph and the palette key of its colour. The empty and the
  // unknown word must look exactly like "skip", so a state that is not recognised shows as a muted
  // hollow circle.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"run", "\u25cf", "accent"},      {"done", "\u2714", "success"},
      {"warn", "\u26a0", "warning"},    {"fail", "\u2716", "error"},
      {"skip", "\u25cb", "text_muted"}, {"", "\u25cb", "text_muted"},
      {"bogus", "\u25cb", "text_muted"}};
  for (const auto& [state, glyph, color] : cases) {
    const StepGlyph g = setup_glyph(step_state_from(state));
    EXPECT_EQ(g.glyph, glyph) << state;
    EXPECT_EQ(g.color_key, color) << state;
  }
  EXPECT_TRUE(is_setup_step("bluetooth"));
  // The name is compared as written, so the capitalised form is refused.
  EXPECT_FALSE(is_setup_step("Sweep"));
}

TEST(SetupFlow, SweepLinesDriveTheBar) {
  using Mode = SweepProgress::Mode;
  struct Case {
    std::string state, text;
    Mode mode;
    // Checked in every mode, not only for a counted bar: it must be 0 while the mode is
    // indeterminate and 1 when it is full.
    double fraction;
  };
  // 12 of 48 gives 0.25. A count needs digits on both sides of the slash and a total above zero,
  // so "7/" has no fraction and "0/0" does not divide by zero. A bare subnet also starts with a
  // digit and must still not pass as a count. Once the step has ended the text no longer matters:
  // "warn" with "3/10" fills the bar instead of showing 0.3.
  const std::vector<Case> cases = {
      {"run", "12/48 addresses \u00b7 0 found so far", Mode::fraction, 0.25},
      {"run", "48/48 addresses \u00b7 2 found so far", Mode::fraction, 1.0},
      // The subnet's own slash is no fraction: "Sweeping 10.77.0.0/29…".
      {"run", "Sweeping 10.77.0.0/29\u2026", Mode::indeterminate, 0.0},
      {"run", "10.77.0.0/29", Mode::indeterminate, 0.0},
      {"run", "0/0 addresses", Mode::indeterminate, 0.0},
      {"run", "7/", Mode::indeterminate, 0.0},
      {"run", "", Mode::indeterminate, 0.0},
      {"done", "Swept 10.77.0.0/29 \u2014 found 10.77.0.2", Mode::full, 1.0},
      {"warn", "3/10 addresses", Mode::full, 1.0},
  };
  for (const auto& c : cases) {
    const SweepProgress p = sweep_progress(step_state_from(c.state), c.text);
    EXPECT_EQ(p.mode, c.mode) << c.state << " " << c.text;
    EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.state << " " << c.text;
  }
}

TEST(SetupFlow, CountingTextsTakeTheSingularForOne) {
  // With nothing ticked the button carries an instruction instead of a count of zero.
  EXPECT_EQ(confirm_button_text(0), "Select at least one device");
  EXPECT_EQ(confirm_button_text(1), "\u2713  Confirm (1 selected)");
  EXPECT_EQ(confirm_button_text(3), "\u2713  Confirm (3 selected)");
  EXPECT_EQ(setup_chip_text(1), "  \u25cf Setup: 1 device  \u270f  ");
  EXPECT_EQ(setup_chip_text(2), "  \u25cf Setup: 2 devices  \u270f  ");
  EXPECT_EQ(found_so_far_text(1), "Found 1 dash so far...");
  EXPECT_EQ(found_so_far_text(2), "Found 2 dashes so far...");
  EXPECT_EQ(found_subtitle(1), "\u2713 Found 1 device \u2014 select the ones for this laptop");
  EXPECT_EQ(found_subtitle(4), "\u2713 Found 4 devices \u2014 select the ones for this laptop");
  // One worker per dash up to a limit of eight, and none when there is nothing to ask: 3 dashes
  // get 3 workers, 20 get 8.
  EXPECT_EQ(name_fetch_workers(0), 0);
  EXPECT_EQ(name_fetch_workers(3), 3);
  EXPECT_EQ(name_fetch_workers(20), 8);
}

class SetupConfirm : public ::testing::Test {
 protected:
  // The two dashes cover both ends of what a record can hold: one has names and a discovery
  // record, the other just an address and a kind.
  SetupConfirm() {
    named.ip = "10.0.0.2";
    named.device_name = "MC6 Luca";
    named.driver_name = "Luca";
    unnamed.ip = "10.0.0.3";
    unnamed.kind = DeviceKind::unigo;
    report.network.label = "Router / hotspot 10.0.0.0/24 \u2014 254 addresses";
    report.subnets = {"10.0.0.0/24"};
    DiscoveryRecord udp;
    udp.mac = "AA:BB:CC:00:11:22";
    udp.serial = "4711";
    report.udp_names["10.0.0.2"] = udp;
  }
  // gtest builds a new fixture for each test, so a change made to these in one test does not reach
  // the next.
  MychronDevice named, unnamed;
  SurveyReport report;
};

TEST_F(SetupConfirm, TickedDashesReplaceTheListAndOwnedIpsIsCleared) {
  // The old address is neither of the ticked ones, so its absence afterwards shows that the list
  // was replaced and not merged. It also sits in owned_ips, to give the clearing something to
  // remove.
  Json config = {{"setup_devices", Json::array({{{"ip", "10.0.0.9"}}})},
                 {"owned_ips", Json::array({"10.0.0.9"})}};
  const auto outcome =
      apply_setup_confirm(config, {named, unnamed}, report, "2026-05-01T10:11:12");
  EXPECT_EQ(outcome.configured, 2);
  EXPECT_TRUE(outcome.owned_cleared);
  // Comparing ordered_json objects includes the order of their keys, so this fixes the layout of a
  // record as well as its values. A dash without a driver name is stored as "Device_" plus its
  // address, and its empty device name is kept as an empty string.
  EXPECT_EQ(config["setup_devices"],
            Json::parse(R"([{"driver_name":"Luca","device_name":"MC6 Luca","ip":"10.0.0.2",
                             "device_type":"mychron","mac":"AA:BB:CC:00:11:22","serial":"4711"},
                            {"driver_name":"Device_10.0.0.3","device_name":"","ip":"10.0.0.3",
                             "device_type":"unigo"}])"));
  EXPECT_EQ(config["owned_ips"], Json::array());
  EXPECT_EQ(config["router_setup"],
            (Json{{"when", "2026-05-01T10:11:12"},
                  {"network", report.network.label},
                  {"subnets", Json::array({"10.0.0.0/24"})}}));
}

TEST_F(SetupConfirm, EmptyOwnedIpsNothingTickedAndNoReport) {
  // owned_cleared says that something was removed, not that the list is empty now, so an already
  // empty list gives false.
  Json config = {{"owned_ips", Json::array()}};
  EXPECT_FALSE(apply_setup_confirm(config, {named}, report, "t").owned_cleared);

  Json untouched = {{"setup_devices", Json::array({{{"ip", "10.0.0.9"}}})},
                    {"owned_ips", Json::array({"10.0.0.9"})}};
  const Json before = untouched;
  // Confirming with nothing ticked must leave the config as it was: the old setup list and
  // owned_ips stay, and no router_setup is added.
  EXPECT_EQ(apply_setup_confirm(untouched, {}, report, "t").configured, 0);
  EXPECT_EQ(untouched, before);

  Json no_report = Json::object();
  // Without a report router_setup is still written, with an empty network and no subnets, so
  // readers find the same keys. The dash's record then has no mac, since that comes from the
  // report.
  apply_setup_confirm(no_report, {named}, std::nullopt, "t");
  EXPECT_EQ(no_report["router_setup"]["network"], "");
  EXPECT_EQ(no_report["router_setup"]["subnets"], Json::array());
  EXPECT_FALSE(no_report["setup_devices"][0].contains("mac"));
}

TEST(SetupFlow, EditorScanAddsOnlyAddressesTheListLacksOnce) {
  const Json working = Json::array({{{"ip", "10.0.0.2"}, {"driver_name", "Luca"}}});
  MychronDevice known("10.0.0.2"), fresh("10.0.0.3");
  DiscoveryRecord udp;
  udp.mac = "AA:BB:CC:00:11:33";
  // The known address is skipped because the working list has it. The fresh one is passed twice
  // and gives one record, so each dash must also be checked against those already added in this
  // call. Its mac comes from the map in the third argument.
  const auto added = new_setup_records(working, {known, fresh, fresh}, {{"10.0.0.3", udp}});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["ip"], "10.0.0.3");
  EXPECT_EQ(added[0]["driver_name"], "Device_10.0.0.3");
  EXPECT_EQ(added[0]["mac"], "AA:BB:CC:00:11:33");
  EXPECT_TRUE(new_setup_records(working, {known}, {}).empty());
}

TEST(SetupFlow, DiagnosticExtraCarriesTheVersionAndSevenValues) {
  // The config passed in has just one of the seven reported keys. The other six must still be
  // present, with null for a missing value such as subnet, while a key outside the set, such as
  // theme, is left out.
  const Json extra = diagnostic_extra({{"owned_ips", Json::array({"10.0.0.9"})}, {"theme", "dark"}});
  EXPECT_FALSE(extra["app_version"].get<std::string>().empty());
  EXPECT_EQ(extra["config"].size(), 7u);
  EXPECT_EQ(extra["config"]["owned_ips"], Json::array({"10.0.0.9"}));
  EXPECT_TRUE(extra["config"]["subnet"].is_null());
  EXPECT_FALSE(extra["config"].contains("theme"));
}

// The editor's Save stores exactly the list it was given, as the stored records were: keys
// this version does not know, the order of keys and records, records that are no object.
TEST(SetupFlow, EditorSaveStoresTheListAsTheRecordsWereStored) {
  // Both temporary folders are declared before the engine, so they are destroyed after it and
  // outlast everything it may still do on its way out.
  test::TempHome home;
  test::TempDir out;
  MychronDownloaderOptions options;
  options.output_dir = out.path();
  MychronDownloader engine(options);
  // These three records are the hard cases: unknown keys, one ahead of the ip and one nested; a
  // plain string where an object is expected; and a mac that is a number and must not turn into
  // text.
  const Json kept = {{"zz", 1}, {"ip", "10.0.0.1"}, {"driver_name", "Luca"}, {"x", {{"k", {1, 2}}}}};
  const Json odd = "not a record";
  const Json numbered = {{"ip", "10.0.0.2"}, {"device_type", "unigo"}, {"mac", 5}};
  const Json added = {{"ip", "10.0.0.9"}, {"driver_name", "Device_10.0.0.9"}};
  const Json listed = {{"theme", "dark"},
                       {"setup_devices", Json::array({kept, odd, numbered})},
                       {"after", true}};
  const Json unlisted = {{"theme", "dark"}, {"after", true}};
  const Json damaged = {{"setup_devices", "damaged"}, {"after", true}};
  struct Case {
    const char* what;
    Json stored;
    Json saved;  // the list the editor holds at Save
  };
  for (const Case& c : {Case{"removed", listed, Json::array({odd, numbered})},
                        Case{"added", listed, Json::array({kept, odd, numbered, added})},
                        Case{"cleared", listed, Json::array()},
                        Case{"first list", unlisted, Json::array({added, kept})},
                        Case{"empty first list", unlisted, Json::array()},
                        Case{"over a damaged list", damaged, Json::array({added})}}) {
    // Swaps in the whole config, so nothing of the previous case or pass is left behind.
    auto store = [&](const Json& config) {
      ConfigEdit::apply(engine, [&](Json& now) {
        now = config;
        return true;
      });
    };
    store(c.stored);
    // The list is first written directly as JSON, and the text of the resulting config becomes the
    // expectation for the pass through SetupDevice.
    engine.config_set("setup_devices", c.saved);
    const std::string expected = engine.config_snapshot().dump(2);
    // This reset is needed: without it the second pass would start from the list already saved,
    // and the test would pass even if save_setup_list did nothing.
    store(c.stored);
    std::vector<SetupDevice> records;
    // Every element goes through from_json, the plain string too, so a record has to carry along
    // what it cannot interpret.
    for (const auto& r : c.saved) records.push_back(SetupDevice::from_json(r));
    save_setup_list(engine, records);
    // The dumped texts are compared, which also catches a changed key order or setup_devices
    // ending up at another place in the config.
    EXPECT_EQ(engine.config_snapshot().dump(2), expected) << c.what;
  }
}

}  // namespace
}  // namespace zek
