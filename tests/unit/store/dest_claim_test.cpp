// Claimed destinations: two downloads in flight never write the same name.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zek
