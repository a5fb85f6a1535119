// The history against the disk: which filed sessions lost their file, which files nobody
// tracks, whatever the spelling of the paths and the state of the history.
#include <gtest/gtest.h>

#include <fstream>

#include "collect/history_check.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

TEST(HistoryCheck, FindsMissingFilesAndUntrackedSessionsOnly) {
  test::TempDir out;
  fs::create_directories(out.path() / "Cup" / "Lonato");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  touch(out.path() / "Cup" / "Lonato" / "kept.xrk");
  touch(out.path() / "Cup" / "Lonato" / "stray.XRK");       // any case of the suffix
  touch(out.path() / "Cup" / "Lonato" / "notes.txt");       // not a session file
  touch(out.path() / "Cup" / "Lonato" / "kept.xrk.part");   // not a session file either
  Json history = {{"downloaded",
                   {{"10.0.0.5",
                     {// the same file, spelled through ".." in the history
                      {"a_0001.xrz",
                       {{"path", (out.path() / "Cup" / ".." / "Cup" / "Lonato" / "kept.xrk").string()}}},
                      {"a_0002.xrz", {{"path", (out.path() / "Cup" / "gone.xrk").string()}}},
                      {"a_0003.xrz", {{"timestamp", "no path"}}},  // damaged: skipped
                      {"a_0004.xrz", 7}}},
                    {"10.0.0.6", "damaged"}}}};
  auto check = check_history(history, out.path());
  ASSERT_EQ(check.missing.size(), 1u);
  EXPECT_EQ(check.missing[0].ip, "10.0.0.5");
  EXPECT_EQ(check.missing[0].filename, "a_0002.xrz");
  ASSERT_EQ(check.untracked.size(), 1u);
  EXPECT_EQ(check.untracked[0].filename(), "stray.XRK");
}

// A dash formatted between two downloads: both sessions of the name are the history's.
TEST(HistoryCheck, EarlierSessionsOfANameAreCheckedAndTrackedToo) {
  test::TempDir out;
  std::ofstream(out.path() / "second.xrk") << "x";
  std::ofstream(out.path() / "third.xrk") << "x";
  Json earlier = Json::array({{{"path", (out.path() / "first.xrk").string()}, {"size", 1000}},
                              {{"path", (out.path() / "second.xrk").string()}, {"size", 2000}}});
  Json history = {{"downloaded",
                   {{"10.0.0.5",
                     {{"a_0001.xrz",
                       {{"path", (out.path() / "third.xrk").string()},
                        {"size", 3000},
                        {"earlier", earlier}}}}}}}};
  auto check = check_history(history, out.path());
  EXPECT_TRUE(check.untracked.empty()) << check.untracked.front();
  ASSERT_EQ(check.missing.size(), 1u);
  EXPECT_EQ(check.missing[0].filename, "a_0001.xrz");
  EXPECT_EQ(check.missing[0].path, (out.path() / "first.xrk").string());
  EXPECT_EQ(check.missing[0].record["size"], 1000) << "the record says which session it was";
}

TEST(HistoryCheck, NoOutputFolderAndNoHistoryFindNothing) {
  test::TempDir out;
  auto check = check_history(Json::object(), out.path() / "never-created");
  EXPECT_TRUE(check.missing.empty());
  EXPECT_TRUE(check.untracked.empty());
}

// With a team folder set, sessions are filed there and not in the output folder: check looks
// at the tree sessions go to.
TEST(HistoryCheck, TheTeamFolderIsTheTreeWhenSet) {
  test::TempHome home;
  test::TempDir out;
  test::TempDir team;
  MychronDownloaderOptions options;
  options.output_dir = out.path();
  MychronDownloader engine(options);
  std::ofstream(out.path() / "before-the-team.xrk") << "x";
  std::ofstream(team.path() / "stray.xrk") << "x";
  EXPECT_EQ(output_root(engine), engine.output_dir()) << "no team folder: the output folder";

  engine.config_set("team_folder", team.path().string());
  SessionInfo filed;
  filed.filename = "a_0001.xrz";
  filed.size = 1000;
  std::ofstream(team.path() / "filed.xrk") << "x";
  engine.mark_downloaded("10.0.0.5", filed, team.path() / "filed.xrk");
  auto check = check_history(download_history(engine), output_root(engine));
  EXPECT_TRUE(check.missing.empty());
  ASSERT_EQ(check.untracked.size(), 1u);
  EXPECT_EQ(check.untracked[0].filename(), "stray.xrk");
}

}  // namespace
}  // namespace zek
