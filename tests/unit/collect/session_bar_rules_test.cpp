// The session bar's pure rules: the folder preview, committing a path field, the log lines
// and the preset list.

#include <gtest/gtest.h>

#include "collect/session_bar_rules.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

struct PreviewCase {
  const char* name;
  const char* config;
  const char* preview;
};

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, ShowsTheStandardLevels) {
  EXPECT_EQ(session_path_preview(Json::parse(GetParam().config)), GetParam().preview);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewTest,
    ::testing::Values(
        PreviewCase{"AllFour",
                    R"({"championship": "Pro Tour 2026", "round": "3", "track": "Cremona",
                        "session_name": "Heat1"})",
                    "\u2192  saving to  \u2026/Pro Tour 2026/Round 3/Cremona/Heat1/\u2026"},
        // No track: the dash names it at download time.
        PreviewCase{"NoTrack",
                    R"({"championship": "Pro Tour 2026", "round": "3", "session_name": "Heat1"})",
                    "\u2192  saving to  \u2026/Pro Tour 2026/Round 3/\u2026/Heat1/\u2026"},
        PreviewCase{"OnlyTrack", R"({"track": "Cremona"})",
                    "\u2192  saving to  \u2026/Cremona/\u2026"},
        PreviewCase{"OnlySession", R"({"session_name": "Final"})",
                    "\u2192  saving to  \u2026/\u2026/Final/\u2026"},
        // The round goes through the folder-name grammar; values are trimmed.
        PreviewCase{"RoundGrammarAndBlanks", R"({"round": " rd2 and 3 ", "track": "  Lonato "})",
                    "\u2192  saving to  \u2026/Round 2-3/Lonato/\u2026"},
        PreviewCase{"AllEmpty", R"({"championship": "", "round": "", "track": ""})", ""},
        PreviewCase{"OnlyBlanks", R"({"championship": "   ", "session_name": " "})", ""},
        // Hand-edited values of the wrong type count as empty, as the real path rules read them.
        PreviewCase{"NonTextValues", R"({"round": 3, "championship": null})", ""},
        PreviewCase{"NotAnObject", R"([])", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct CommitCase {
  const char* name;
  const char* before;  // configuration before the commit
  const char* key;
  const char* raw;
  bool changed;
  const char* stored;  // value under the key afterwards; nullptr for absent
};

class CommitTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTest, StoresTrimmedTextAndSaysWhetherItChanged) {
  const auto& c = GetParam();
  Json config = Json::parse(c.before);
  EXPECT_EQ(path_field_commit(config, c.key, c.raw), c.changed);
  if (c.stored) EXPECT_EQ(config.value(c.key, Json()), c.stored);
  else EXPECT_FALSE(config.contains(c.key));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommitTest,
    ::testing::Values(
        CommitCase{"TrimsNewText", R"({})", "championship", "  Rotax  ", true, "Rotax"},
        CommitCase{"SameTextAgain", R"({"championship": "Rotax"})", "championship", " Rotax ",
                   false, "Rotax"},
        CommitCase{"Cleared", R"({"round": "3"})", "round", "   ", true, ""},
        CommitCase{"EmptyOverAbsent", R"({})", "track", "", false, nullptr},
        CommitCase{"RoundStoredAsTyped", R"({"round": ""})", "round", "Rd3", true, "Rd3"},
        CommitCase{"LetterCaseIsAChange", R"({"track": "cremona"})", "track", "Cremona", true,
                   "Cremona"},
        // A hand-edited number is replaced by the text the user typed.
        CommitCase{"NumberReplacedByText", R"({"round": 3})", "round", "3", true, "3"},
        // Blanks stored by hand are cleaned up by the first commit.
        CommitCase{"StoredBlanksCleaned", R"({"track": " Lonato "})", "track", "Lonato", true,
                   "Lonato"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SessionBarLines, LabelsAndNoneForEmptyValues) {
  EXPECT_EQ(path_field_log_line("championship", "Rotax"), "Championship set to: Rotax");
  EXPECT_EQ(path_field_log_line("round", ""), "Round set to: (none)");
  EXPECT_EQ(path_field_log_line("track", "Cremona"), "Track set to: Cremona");
  EXPECT_EQ(session_log_line(""), "Session set to: (none)");
  EXPECT_EQ(session_log_line("Heat1"), "Session set to: Heat1");
  EXPECT_EQ(session_name_from_choice(NO_SESSION_CHOICE), "");
  EXPECT_EQ(session_name_from_choice("  Final "), "Final");
}

TEST(SessionPresets, ReadsTextEntriesInOrder) {
  EXPECT_EQ(session_presets(Json::parse(R"({"session_presets": ["Q1", 7, "FP1", null]})")),
            (std::vector<std::string>{"Q1", "FP1"}));
  EXPECT_TRUE(session_presets(Json::parse(R"({"session_presets": "Q1"})")).empty());
  EXPECT_TRUE(session_presets(Json::parse(R"({})")).empty());
}

TEST(SessionPresets, AddsTrimmedNewNamesOnly) {
  const std::vector<std::string> list{"FP1", "Final"};
  EXPECT_EQ(preset_to_add(list, "FP1"), std::nullopt);
  EXPECT_EQ(preset_to_add(list, " FP1 "), std::nullopt);
  EXPECT_EQ(preset_to_add(list, "fp1"), "fp1");  // letter case makes it another name
  EXPECT_EQ(preset_to_add(list, "  Heat 4 "), "Heat 4");
  EXPECT_EQ(preset_to_add(list, "   "), std::nullopt);
}

}  // namespace
}  // namespace zek
