/*
 * Tests the lock that admits one running copy of the program per state folder. A second copy is a
 * real forked process: it tries the lock and sends its answer through a pipe, so the parent
 * asserts only after the attempt is over. The tests then compare the text of the lock file with
 * process ids, both while an owner lives and after it has released or been killed. A table of
 * hand-written lock files shows that recorded text alone, with no process holding the lock, does
 * not block a start.
 */
#include "engine/support/instance_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pid.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// A second copy of the program in its own process: takes the lock, reports the answer
// through a pipe, then holds it until told to go (or until it is killed).
class OtherCopy {
 public:
  explicit OtherCopy(const fs::path& state_dir) {
    // `up` carries the child's one-byte answer and `down` the parent's go signal. Each process
    // closes the two ends it does not use, so a read sees end of file once the other side is gone.
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      InstanceLock lock(state_dir);
      char answer = lock.acquire() ? 'y' : 'n';
      if (write(up[1], &answer, 1) != 1) _exit(2);
      char go = 0;
      if (read(down[0], &go, 1) < 0) _exit(3);
      // Released by hand because `_exit` runs no destructors. `_exit` also keeps the child from
      // running the test runner's own exit work, which it inherited through the fork.
      lock.release();
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    to_child_ = down[1];
    from_child_ = up[0];
    char answer = 0;
    // A child that dies before answering gives end of file, so read returns 0 and the constructor
    // throws instead of waiting forever.
    if (read(from_child_, &answer, 1) != 1) throw std::runtime_error("child died");
    acquired_ = answer == 'y';
  }
  ~OtherCopy() { finish(); }
  bool acquired() const { return acquired_; }
  pid_t pid() const { return pid_; }
  void finish() {
    // After a reap `pid_` is -1, so the destructor does nothing when `finish` or `kill_hard` has
    // already run.
    if (pid_ <= 0) return;
    char go = 'g';
    if (write(to_child_, &go, 1) != 1) {
    }
    reap();
  }
  // SIGKILL cannot be caught, so the child never reaches its release and its lock file stays as a
  // crash would leave it.
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  // Waiting for the child means that it has really ended before the test goes on to take the lock
  // itself.
  void reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    close(to_child_);
    close(from_child_);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  bool acquired_ = false;
};

// The child is reaped before its id is returned; an unreaped child would still occupy the id and
// could pass for a live process.
pid_t finished_process_id() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class InstanceLockTest : public ::testing::Test {
 protected:
  fs::path lock_file() const { return dir.path() / "zek.lock"; }
  std::string me() const { return std::to_string(platform::current_pid()); }
  test::TempDir dir;
};

TEST_F(InstanceLockTest, SecondProcessIsRefusedWhileTheFirstRuns) {
  InstanceLock lock(dir.path());
  EXPECT_FALSE(fs::exists(lock_file())) << "the constructor touches nothing";
  ASSERT_TRUE(lock.acquire());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(test::slurp(lock_file()), me()) << "the id alone, no line break";
  {
    // The inner scope ends the refused copy before the first lock is released.
    OtherCopy other(dir.path());
    EXPECT_FALSE(other.acquired());
  }
  lock.release();
  EXPECT_FALSE(fs::exists(lock_file()));
  OtherCopy after(dir.path());
  EXPECT_TRUE(after.acquired());
}

TEST_F(InstanceLockTest, OwnerKilledHardLeavesAFileTheNextStartTakesOver) {
  OtherCopy other(dir.path());
  ASSERT_TRUE(other.acquired());
  std::string owner = std::to_string(other.pid());
  EXPECT_EQ(test::slurp(lock_file()), owner);
  other.kill_hard();
  EXPECT_EQ(test::slurp(lock_file()), owner) << "a crash leaves the file behind";
  InstanceLock lock(dir.path());
  EXPECT_TRUE(lock.acquire());
  EXPECT_EQ(test::slurp(lock_file()), me());
}

// "{finished}" and "{self}" are placeholders too; the test swaps them for real ids, which are
// known only at run time.
struct Content {
  const char* label;
  std::string text;  // "{live}" = id of a live process that holds no lock
};
class RecordedId : public InstanceLockTest, public ::testing::WithParamInterface<Content> {};

TEST_P(RecordedId, WithoutAnOsLockTheFileIsStale) {
  std::string text = GetParam().text;
  if (text == "{finished}") text = std::to_string(finished_process_id());
  if (text == "{self}") text = me();
  // An unrelated live process that happens to have the recorded id (an id reused after
  // a crash): our parent shell or test runner is alive but never took the lock.
  if (text == "{live}") {
    text = std::to_string(getppid());
    // Without a parent that counts as live, this case would only repeat the finished-process one.
    ASSERT_TRUE(InstanceLock::is_live_pid(getppid()));
  }
  test::spit(lock_file(), text);
  InstanceLock lock(dir.path());
  EXPECT_TRUE(lock.acquire());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(test::slurp(lock_file()), me());
}

// The label becomes part of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, RecordedId,
                         ::testing::Values(Content{"finished_process", "{finished}"},
                                           Content{"own_id", "{self}"},
                                           Content{"reused_by_live_process", "{live}"},
                                           Content{"not_a_number", "hello"},
                                           Content{"empty", ""},
                                           Content{"padded", "  0 \n"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(InstanceLockTest, ReleaseLeavesAFileAnotherCopyRewrote) {
  InstanceLock lock(dir.path());
  ASSERT_TRUE(lock.acquire());
  // The file no longer holds this process's id, so release must leave it in place.
  test::spit(lock_file(), "999999");
  lock.release();
  EXPECT_EQ(test::slurp(lock_file()), "999999");
  lock.release();  // twice is harmless
}

TEST_F(InstanceLockTest, FailsOpenWhenTheStateFolderCannotBeMade) {
  // A regular file stands where a parent folder is needed, so the state folder cannot be created.
  // Acquire still answers true, letting the program start, while `held` tells that no lock was
  // taken.
  test::spit(dir.path() / "not_a_folder", "x");
  InstanceLock lock(dir.path() / "not_a_folder" / "state");
  EXPECT_TRUE(lock.acquire());
  EXPECT_FALSE(lock.held());
  lock.release();
}

TEST(PidAlive, Basics) {
  EXPECT_TRUE(InstanceLock::is_live_pid(platform::current_pid()));
  // To POSIX `kill`, 0 and negative numbers mean process groups, not one process, so they must not
  // count as a live id.
  EXPECT_FALSE(InstanceLock::is_live_pid(0));
  EXPECT_FALSE(InstanceLock::is_live_pid(-5));
  EXPECT_FALSE(InstanceLock::is_live_pid(finished_process_id()));
}

}  // namespace
}  // namespace zek
