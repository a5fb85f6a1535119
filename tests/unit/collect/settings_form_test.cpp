// The settings dialog's rules: the custom levels, the layout preview, how each field is
// read back on Save and what Restore Defaults resets.

#include <gtest/gtest.h>

#include "collect/settings_form.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// The line that ends every expected tree. It carries its branch glyph but no indentation, so each
// expectation puts three spaces per level in front of it: three right under the base, six below
// one folder.
const std::string kFile = "\u2514 \U0001F3C1 John Smith_Heat1_Cremona_1m23.456s_260415_1013_1388.xrk";

TEST(SettingsForm, CustomLevelsStoredFirstThenTheRestInBaseOrder) {
  // The stored list holds a repeated and an unknown name. Both are dropped, the remaining stored
  // names come first and ticked, and the four levels not stored follow unticked, so the list
  // always offers all six.
  LevelList levels = custom_levels(Json::array({"track", "bogus", "championship", "track"}));
  const LevelList expected = {{"track", true},         {"championship", true}, {"round", false},
                              {"session_name", false}, {"driver", false},      {"date", false}};
  EXPECT_EQ(levels, expected);
  EXPECT_FALSE(move_level(levels, 0, -1));  // past the top: nothing moves
  // Index 5 is the last of the six levels, so moving it down would leave the list. The move is
  // refused by returning false, with the list unchanged.
  EXPECT_FALSE(move_level(levels, 5, +1));
  EXPECT_EQ(levels, expected);
  // Entries 0 and 1 change places and each keeps its tick. ticked_levels then reads the list from
  // the top and leaves out the unticked ones, so the result shows the new order.
  EXPECT_TRUE(move_level(levels, 0, +1));
  EXPECT_EQ(ticked_levels(levels), (std::vector<std::string>{"championship", "track"}));
}

struct PreviewCase {
  // Becomes the gtest case name, so it must be unique and made of letters, digits or underscores.
  const char* name;
  const char* output;
  const char* mode;
  // Stands for the stored config, from which the preview learns which session bar values are set.
  Json config;
  std::string tree;
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, Tree) {
  const auto& c = GetParam();
  // Every case gets the same two ticked levels, so the standard and flat cases also show that
  // those modes ignore them.
  LevelList levels = custom_levels(Json::array({"driver", "date"}));
  EXPECT_EQ(preview_tree_text(
                preview_folders(c.output, save_mode_from_word(c.mode), levels, c.config)),
            c.tree);
}

// A blank output folder falls back to "downloads", and a trailing slash or backslash is cut from
// the base. A session bar value decides only whether its level appears, not what it is called:
// "FP1" brings up the sample folder "Heat1", and a round of two blanks adds no folder.
INSTANTIATE_TEST_SUITE_P(
    Table, Preview,
    ::testing::Values(
        PreviewCase{"StandardTrackOnly", "  ", "standard", Json::object(),
                    "\U0001F4C1 downloads\n   \u2514 \U0001F4C1 Cremona\n      " + kFile},
        // Championship, round and session appear only while the session bar sets them.
        PreviewCase{"StandardFollowsTheSessionBar", "C:\\Races\\", "standard",
                    Json{{"championship", "X"}, {"round", "  "}, {"session_name", "FP1"}},
                    "\U0001F4C1 C:\\Races\n   \u2514 \U0001F4C1 Rotax Max 2026\n      \u2514 "
                    "\U0001F4C1 Cremona\n         \u2514 \U0001F4C1 Heat1\n            " + kFile},
        PreviewCase{"Flat", "/data/out/", "flat", Json::object(),
                    "\U0001F4C1 /data/out\n   " + kFile},
        PreviewCase{"CustomInListOrder", "out", "custom", Json::object(),
                    "\U0001F4C1 out\n   \u2514 \U0001F4C1 John Smith\n      \u2514 \U0001F4C1 "
                    "15-04-2026\n         " + kFile}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsForm, CustomWithNothingTickedPutsTheFileUnderTheBase) {
  LevelList none = custom_levels(Json::array());
  EXPECT_EQ(preview_tree_text(preview_folders("out", SaveMode::custom, none, Json::object())),
            "\U0001F4C1 out\n   " + kFile);
  SettingsForm f = settings_form_from(Json::object());
  f.save_mode = SaveMode::custom;
  // Replaces whatever levels the form derived from the empty config, so that nothing is ticked
  // when it is applied.
  f.levels = none;
  Json config = Json::object();
  apply_settings_form(config, f);
  // The key is written with an empty array instead of being left out, so having ticked nothing is
  // itself stored.
  EXPECT_EQ(config["save_custom_parts"], Json::array());
}

TEST(SettingsForm, ListsSplitAtCommas) {
  // Each item is trimmed and blank ones are dropped, so stray commas do no harm. join_list below
  // writes ", " between items, which split_list reads back to the same list.
  EXPECT_EQ(split_list(" 10.0.0.5 , , 10.0.0.6 "),
            (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
  EXPECT_TRUE(split_list("").empty());
  EXPECT_TRUE(split_list(" , ").empty());
  EXPECT_EQ(join_list(Json::array({"a", "b"})), "a, b");
}

TEST(SettingsForm, FieldsReadBackOnSave) {
  Json config = {{"auto_interval", 7}, {"scan_threads", 50}, {"theme", "dark"},
                 {"font_size", "medium"}};
  SettingsForm f = settings_form_from(config);
  EXPECT_EQ(f.auto_interval, "7");
  f.auto_interval = "5";
  // The blanks around this value and the subnet are typed on purpose: both are trimmed before they
  // are stored, and this one ends up as the number 80, not as text.
  f.probes_in_flight = " 80 ";
  f.subnet = " 10.0.0.0/24 ";
  f.known_ips = "10.0.0.5, ,10.0.0.6";
  f.preferred_interface = "wifi";
  auto notes = apply_settings_form(config, f);
  // Several fields were edited, but theme and font size still match the config, so no change of
  // appearance is reported. The second call further down differs in the theme alone and reports
  // one.
  EXPECT_FALSE(notes.appearance_changed);
  // Typed as 5, stored as a fraction, shown so next time.
  EXPECT_TRUE(config["auto_interval"].is_number_float());
  EXPECT_EQ(settings_form_from(config).auto_interval, "5.0");
  EXPECT_EQ(config["probes_in_flight"], 80);
  EXPECT_EQ(config["scan_threads"], 50);  // kept as stored; sweeps no longer read it
  EXPECT_EQ(config["subnet"], "10.0.0.0/24");
  EXPECT_EQ(config["known_ips"], Json::array({"10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(config["preferred_interface"], "wifi");
  EXPECT_FALSE(config.contains("skip_recording_dashes"));  // never stored by the dialog

  f.theme = "light";
  EXPECT_TRUE(apply_settings_form(config, f).appearance_changed);
  EXPECT_EQ(config["theme"], "light");
}

struct BadNumberCase {
  const char* interval;
  // Despite its name this text goes into the form's probes_in_flight field.
  const char* threads;
  bool refused;  // a number the scanner cannot wait
};

class BadNumbers : public ::testing::TestWithParam<BadNumberCase> {};

TEST_P(BadNumbers, KeepTheStoredValueAndStoreTheRest) {
  // Both numbers start out valid and differ from every input in the table, so finding them
  // unchanged shows that the bad text was not stored.
  Json config = {{"auto_interval", 3.5}, {"probes_in_flight", 40}, {"subnet", "auto"}};
  SettingsForm f = settings_form_from(config);
  f.auto_interval = GetParam().interval;
  f.probes_in_flight = GetParam().threads;
  f.subnet = "192.168.1.0/24";
  auto notes = apply_settings_form(config, f);
  // A refusal is reported only when the interval is a number out of range, such as "0", "nan" or
  // "1441". Text that is no number, such as "abc" or "5 min", keeps the old value without a
  // report, and a bad probe count does not raise one either.
  EXPECT_EQ(notes.interval_refusal.has_value(), GetParam().refused);
  EXPECT_EQ(config["auto_interval"], 3.5);
  EXPECT_EQ(config["probes_in_flight"], 40);
  EXPECT_EQ(config["subnet"], "192.168.1.0/24");
}

// The probe count takes plain whole numbers only: "50.5" is refused, and so is "1e3" although it
// denotes 1000.
INSTANTIATE_TEST_SUITE_P(Table, BadNumbers,
                         ::testing::Values(BadNumberCase{"abc", "x", false},
                                           BadNumberCase{"", "", false},
                                           BadNumberCase{"5 min", "50.5", false},
                                           BadNumberCase{"0", "1e3", true},
                                           BadNumberCase{"-2", "0", true},
                                           BadNumberCase{"nan", "1025", true},
                                           BadNumberCase{"inf", "", true},
                                           BadNumberCase{"1441", "", true}));

TEST(SettingsForm, RestoreDefaultsKeepsTheCustomLevels) {
  Json config = {{"output_dir", "/x"}, {"theme", "light"}, {"save_mode", "custom"},
                 {"save_custom_parts", Json::array({"date"})}, {"owned_ips", Json::array({"1.2.3.4"})},
                 {"preferred_interface", "ethernet"}};
  SettingsForm f = settings_form_from(config);
  // Only the form is passed, so the config keeps its old values until the form is applied.
  restore_default_fields(f);
  EXPECT_EQ(f.output_dir, "downloads");
  EXPECT_EQ(f.theme, "dark");
  EXPECT_EQ(f.save_mode, SaveMode::standard);
  EXPECT_EQ(f.owned_ips, "");
  EXPECT_EQ(f.preferred_interface, "auto");
  // The ticks survive although the mode went back to standard, so choosing custom again finds
  // "date" still ticked.
  EXPECT_EQ(ticked_levels(f.levels), (std::vector<std::string>{"date"}));
}

TEST(SettingsForm, UnknownInterfaceShowsAsAuto) {
  // The form and the label each fall back to auto by themselves, so an unknown stored word shows
  // the same choice in both.
  EXPECT_EQ(settings_form_from({{"preferred_interface", "bluetooth"}}).preferred_interface, "auto");
  EXPECT_EQ(interface_label("bluetooth"), "Auto (all interfaces)");
  EXPECT_EQ(interface_label("wifi"), "Wi-Fi only");
}

}  // namespace
}  // namespace zek
