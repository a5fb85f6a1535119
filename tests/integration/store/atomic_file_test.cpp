/*
 * Checks that saving a file either publishes a complete new version or leaves the old one alone.
 * Both interfaces write beside the target, the one-shot call to a name ending in .tmp and the
 * streaming writer to one ending in .part, and the target changes only at the end. The last test
 * tries this across processes: a forked child saves in a loop, the parent kills it and parses what
 * is on disk.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

TEST(AtomicFile, WriteReplacesAndLeavesNoTemporary) {
  test::TempDir dir;
  fs::path target = dir.path() / "a.json";
  ASSERT_TRUE(platform::atomic_write_file(target, "one"));
  ASSERT_TRUE(platform::atomic_write_file(target, "two"));
  EXPECT_EQ(test::slurp(target), "two");
  EXPECT_FALSE(fs::exists(dir.path() / "a.json.tmp"));
}

TEST(AtomicFile, FailureLeavesTheTargetUntouched) {
  test::TempDir dir;
  fs::path target = dir.path() / "missing_folder" / "a.json";
  // The parent folder doesn't exist, and the call reports an error instead of creating it.
  auto status = platform::atomic_write_file(target, "x");
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error.empty());
  EXPECT_FALSE(fs::exists(target));
}

TEST(AtomicFile, StreamingCommitAndDiscard) {
  test::TempDir dir;
  fs::path target = dir.path() / "s.xrz";
  test::spit(target, "old");
  // open() must cope with a .part file already there; the size check after the commit shows that
  // none of its text survives.
  test::spit(dir.path() / "s.xrz.part", "leftover of a crashed run");
  {
    platform::AtomicFileWriter w;
    ASSERT_TRUE(w.open(target));
    EXPECT_EQ(w.temp_path(), dir.path() / "s.xrz.part");
    ASSERT_TRUE(w.write("abc"));
    ASSERT_TRUE(w.write(std::string(100000, 'z')));
    EXPECT_EQ(w.bytes_written(), 100003u);
    EXPECT_EQ(test::slurp(target), "old") << "nothing visible before commit";
    ASSERT_TRUE(w.commit());
    EXPECT_FALSE(w.is_open());
  }
  EXPECT_EQ(test::slurp(target).size(), 100003u);
  EXPECT_FALSE(fs::exists(dir.path() / "s.xrz.part"));
  {
    platform::AtomicFileWriter w;
    ASSERT_TRUE(w.open(target));
    ASSERT_TRUE(w.write("never published"));
  }  // destroyed without commit
  EXPECT_EQ(test::slurp(target).size(), 100003u);
  EXPECT_FALSE(fs::exists(dir.path() / "s.xrz.part"));
}

TEST(AtomicFile, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  test::TempDir dir;
  fs::path victim = dir.path() / "victim";
  test::spit(victim, "precious");
  // If the temporary file were opened through this link, the save would overwrite victim.
  fs::create_symlink(victim, dir.path() / "a.json.tmp");
  ASSERT_TRUE(platform::atomic_write_file(dir.path() / "a.json", "new"));
  EXPECT_EQ(test::slurp(victim), "precious");
  EXPECT_EQ(test::slurp(dir.path() / "a.json"), "new");
}

// A child saves a large configuration over and over and is killed at a random moment:
// the file on disk must be one complete version every time.
TEST(AtomicFile, KillDuringASaveLeavesTheOldOrTheNewFileNeverATornOne) {
  test::TempHome home;
  test::ConsoleCapture quiet;
  const fs::path config = home.path() / ".zek" / "config.json";
  std::mt19937 rng(12345);
  constexpr int kRounds = 8;
  int saw_versions = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The child sends one byte after its first save, so the kill can't come before a config file
    // exists.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      MychronDownloaderOptions o;
      o.output_dir = home.path() / "out";
      o.conn_log = std::make_shared<NullConnLog>();
      MychronDownloader engine(o);
      for (int v = 1;; ++v) {
        J big = J::array();
        for (int i = 0; i < 60000; ++i) big.push_back("entry-" + std::to_string(v));
        engine.config_set("version", v);
        engine.config_set("big", std::move(big));
        engine.save_config();
        if (v == 1) {
          char c = 'r';
          if (write(ready[1], &c, 1) != 1) _exit(2);
        }
      }
    }
    // Without this close the parent would hold a write end itself, and read() would block instead
    // of returning 0 if the child died early.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child never finished its first save";
    close(ready[0]);
    // Waits less than 60 ms, a different time each round, so the kills land at different points of
    // the later saves.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    J on_disk = J::parse(test::slurp(config));  // throws on a torn file
    int version = on_disk["version"];
    ASSERT_EQ(on_disk["big"].size(), 60000u);
    // Both values are set before the same save, so a mismatch would mean a mix of two versions.
    EXPECT_EQ(on_disk["big"][59999], "entry-" + std::to_string(version));
    EXPECT_EQ(on_disk["theme"], "dark");
    saw_versions = std::max(saw_versions, version);
  }
  EXPECT_GE(saw_versions, 1);
}

}  // namespace
}  // namespace zek
