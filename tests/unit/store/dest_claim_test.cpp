// Claimed destinations: two downloads in flight never write the same name.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

TEST(DestClaim, NameHeldByAnotherDownloadIsNotHandedOutTwice) {
  test::TempDir dir;
  const fs::path dest = dir.path() / "Ann_NoTime_1.xrz";
  const auto own = path_to_utf8(dir.path() / "Ann_NoTime_1.xrk");
  {
    DestClaim first(dest, std::nullopt);
    // Even the session's own earlier file does not make a held name free.
    DestClaim second(dest, own);
    DestClaim third(dest, std::nullopt);
    EXPECT_EQ(first.path(), dest);
    EXPECT_EQ(second.path(), dir.path() / "Ann_NoTime_1 (2).xrz");
    EXPECT_EQ(third.path(), dir.path() / "Ann_NoTime_1 (3).xrz");
  }
  // Released with its download: the name is free again.
  DestClaim again(dest, std::nullopt);
  EXPECT_EQ(again.path(), dest);
}

TEST(DestClaim, CounterNameHeldGoesToTheNextCounterAndSkipsForeignFiles) {
  test::TempDir dir;
  test::spit(dir.path() / "Ann_NoTime_1.xrk", "another session");
  const fs::path counted = avoid_foreign_file(dir.path() / "Ann_NoTime_1.xrz", std::nullopt);
  ASSERT_EQ(counted, dir.path() / "Ann_NoTime_1 (2).xrz");
  test::spit(dir.path() / "Ann_NoTime_1 (3).xrz", "yet another");
  DestClaim first(counted, std::nullopt);
  DestClaim second(counted, std::nullopt);
  EXPECT_EQ(first.path(), counted);
  EXPECT_EQ(second.path(), dir.path() / "Ann_NoTime_1 (4).xrz");
}

// Where the file system ignores letter case, "Ann" and "ann" are one file: one claim.
TEST(DestClaim, NamesDifferingOnlyInCaseAreOneClaimWhereTheFileSystemFoldsCase) {
  test::TempDir dir;
  const fs::path upper = dir.path() / "Ann_NoTime_1.xrz";
  const fs::path lower = dir.path() / "ann_notime_1.XRZ";
  EXPECT_EQ(dest_claim_key(upper, true), dest_claim_key(lower, true));
  EXPECT_NE(dest_claim_key(upper, false), dest_claim_key(lower, false));
  // The names as UTF-8, as the name rules make them: a narrow literal would be read in the
  // ANSI code page on Windows.
  EXPECT_EQ(dest_claim_key(dir.path() / "x" / ".." / path_from_utf8("\xc3\x89T\xc3\x89.xrz"), true),
            dest_claim_key(dir.path() / path_from_utf8("\xc3\xa9t\xc3\xa9.xrz"), true));

  DestClaim first(upper, std::nullopt);
  DestClaim second(lower, std::nullopt);
  if (DEST_NAMES_FOLD_CASE) {
    EXPECT_EQ(second.path(), dir.path() / "ann_notime_1 (2).XRZ");
  } else {
    EXPECT_EQ(second.path(), lower);
  }
}

TEST(DestClaim, EveryCounterTakenFailsInsteadOfHandingOutATakenName) {
  test::TempDir dir;
  const fs::path dest = dir.path() / "Ann_NoTime_1.xrz";
  auto all_claimed = [](const fs::path&) { return true; };
  EXPECT_THROW(avoid_taken_file(dest, std::nullopt, all_claimed), NoFreeDestName);
  // One free counter, the last: it is found.
  const fs::path last = dir.path() / ("Ann_NoTime_1 (" + std::to_string(MAX_DEST_COUNTER) + ").xrz");
  EXPECT_EQ(avoid_taken_file(dest, std::nullopt, [&](const fs::path& p) { return p != last; }),
            last);
}

// The same end to end: a folder where the name and its every counter are taken. The download
// fails before it connects, and no file is touched.
TEST(DestClaim, ADownloadWithNoFreeNameFailsAndOverwritesNothing) {
#ifdef _WIN32
  // Under Wine every look-up in a folder of 10,000 files reads the whole folder: a minute for
  // this test. The choice is the same code on every platform; the test above covers it there.
  GTEST_SKIP() << "10,000 files are too slow under Wine";
#endif
  test::TempHome home;
  test::ConsoleCapture console;
  MychronDownloaderOptions o;
  o.output_dir = home.path() / "out";
  o.conn_log = std::make_shared<test::RecordingConnLog>();
  o.config_filename = "config.json";
  MychronDownloader engine(o);
  engine.config_set("save_mode", "flat");
  MychronDevice device("127.0.0.1");
  device.driver_name = "Ann";
  SessionInfo s;
  s.filename = "a_1.xrz";
  s.size = 1000;
  const fs::path dest = engine.build_dest_path(device, s);
  ASSERT_EQ(dest, home.path() / "out" / "Ann_NoTime_1.xrz");
  test::spit(dest, "taken");
  for (int n = 2; n <= MAX_DEST_COUNTER; ++n) {
    std::ofstream(home.path() / "out" / ("Ann_NoTime_1 (" + std::to_string(n) + ").xrz")) << n;
  }
  EXPECT_EQ(engine.build_dest_path(device, s), dest) << "a proposal; the claim decides";
  auto result = engine.download_file(device, s, dest);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().kind, FailureKind::os);
  EXPECT_NE(result.failure().message.find("no free file name for Ann_NoTime_1.xrz"),
            std::string::npos)
      << result.failure().message;
  EXPECT_EQ(test::slurp(dest), "taken");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  EXPECT_FALSE(engine.was_downloaded(device.ip, s));
}

}  // namespace
}  // namespace zek
