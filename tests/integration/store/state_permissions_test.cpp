// The state folder holds the team's names, addresses and MACs: on POSIX it and every file the
// product creates in it are the user's alone, whatever the umask lets through, while sessions
// in the output folder keep the permissions they always had.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/mychron_downloader.h"
#include "engine/support/instance_lock.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 01000;  // absent: matches no mode below
  return st.st_mode & 0777;
}

class StatePermissions : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  test::TempHome home;
  test::TempDir out;

 private:
  mode_t old_umask_ = 022;
};

TEST_F(StatePermissions, FolderAndFilesAreTheUsersAlone) {
  const fs::path state = home.state_dir();
  // An earlier version left the folder and its logs folder readable by all.
  fs::create_directories(state / "logs");
  ::chmod(state.c_str(), 0755);
  ::chmod((state / "logs").c_str(), 0755);

  InstanceLock lock(MychronDownloader::zek_appdata_dir());
  ASSERT_TRUE(lock.acquire());
  MychronDownloaderOptions options;
  options.output_dir = out.path();
  MychronDownloader engine(options);
  engine.config_set("session_name", "FP1");
  engine.save_config();
  engine.save_history();

  EXPECT_EQ(mode_of(state), 0700u);
  EXPECT_EQ(mode_of(state / "logs"), 0700u);
  EXPECT_EQ(mode_of(state / "config.json"), 0600u);
  EXPECT_EQ(mode_of(state / "download_history.json"), 0600u);
  EXPECT_EQ(mode_of(lock.path), 0600u);
  ASSERT_TRUE(engine.conn_log()->path());
  EXPECT_EQ(mode_of(*engine.conn_log()->path()), 0600u);

  // A session in the output folder stays as readable as before.
  ::chmod(out.path().c_str(), 0755);
  ASSERT_TRUE(platform::atomic_write_file(out.path() / "a_0001.xrk", "data"));
  EXPECT_EQ(mode_of(out.path() / "a_0001.xrk"), 0644u);
}

TEST_F(StatePermissions, ALockFileLeftOpenByAnEarlierVersionIsClosedToOthers) {
  const fs::path state = MychronDownloader::zek_appdata_dir();
  ASSERT_TRUE(platform::atomic_write_file(state / "zek.lock", ""));
  ::chmod((state / "zek.lock").c_str(), 0644);
  InstanceLock lock(state);
  ASSERT_TRUE(lock.acquire());
  EXPECT_EQ(mode_of(lock.path), 0600u);
}

}  // namespace
}  // namespace zek
