// The window's view and theme as stored words: what a hand-edited or older configuration
// reads as, and that each state is stored as the word it is read back from.
#include "collect/window_modes.h"

#include <gtest/gtest.h>

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

TEST(WindowModes, StoredWordsReadAsTheirStateAndAnythingElseAsTheDefault) {
  const std::vector<std::pair<Json, ViewMode>> views = {
      {"by_time", ViewMode::by_time}, {"by_driver", ViewMode::by_driver},
      {"By_Time", ViewMode::by_driver}, {"", ViewMode::by_driver},
      {1, ViewMode::by_driver},        {Json(), ViewMode::by_driver}};
  for (const auto& [stored, mode] : views) EXPECT_EQ(stored_view_mode(stored), mode) << stored;
  const std::vector<std::pair<Json, Theme>> themes = {
      {"light", Theme::light}, {"dark", Theme::dark}, {"Light", Theme::dark},
      {"blue", Theme::dark},   {true, Theme::dark},   {Json(), Theme::dark}};
  for (const auto& [stored, theme] : themes) EXPECT_EQ(stored_theme(stored), theme) << stored;
}

TEST(WindowModes, EachStateIsStoredAsTheWordItIsReadFrom) {
  for (ViewMode mode : {ViewMode::by_driver, ViewMode::by_time})
    EXPECT_EQ(view_mode_from(view_mode_word(mode)), mode);
  for (Theme theme : {Theme::dark, Theme::light}) {
    EXPECT_EQ(theme_from(theme_word(theme)), theme);
    EXPECT_NE(other_theme(theme), theme);
    EXPECT_EQ(other_theme(other_theme(theme)), theme);
  }
  EXPECT_EQ(view_mode_word(ViewMode::by_time), "by_time");
  EXPECT_EQ(theme_word(Theme::light), "light");
}

}  // namespace
}  // namespace zek
