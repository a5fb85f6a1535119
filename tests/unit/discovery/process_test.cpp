/*
 * Runs real child processes to check what run_process reports: whether the program started,
 * whether it timed out, its exit code and its output. Two fixtures split the tests by system, and
 * each skips in SetUp on the other one, so a single binary builds and runs on both.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/net_interfaces.h"

namespace zek::platform {
namespace {

using namespace std::chrono_literals;

class ProcessRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host_os() == HostOs::windows) GTEST_SKIP() << "uses a POSIX shell";
  }
};

// Standard error stays out of output, and a nonzero exit makes ok() false although the program
// started.
TEST_F(ProcessRunner, CapturesOutputAndExitStatus) {
  auto r = run_process({"sh", "-c", "printf 'a b\\n'; echo err >&2; exit 3"}, 5s);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "a b\n");
  EXPECT_FALSE(r.ok());

  // Arguments reach the program as they are: no shell reads them.
  auto echo = run_process({"printf", "%s|", "$(id)", "; rm -rf x", "a\"b"}, 5s);
  EXPECT_TRUE(echo.ok());
  EXPECT_EQ(echo.output, "$(id)|; rm -rf x|a\"b|");
}

// Without reading while the child runs, a full pipe would block the child until the time limit.
TEST_F(ProcessRunner, OutputLargerThanAPipeBuffer) {
  auto r = run_process({"head", "-c", "300000", "/dev/zero"}, 5s);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output.size(), 300000u);
}

// The 5 s bound is loose for slow machines yet far below the 20 s sleep, so passing it means the
// wait was cut short.
TEST_F(ProcessRunner, KillsAChildThatOutlivesTheLimit) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_process({"sleep", "20"}, 150ms);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ProcessRunner, MissingProgramIsNotStarted) {
  auto r = run_process({"zek-no-such-program-anywhere"}, 2s);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(run_process({}, 1s).started);
}

// The Windows side of the runner (CreateProcess, pipes, the kill on time-out), with cmd.exe
// in place of the POSIX tools.
class WindowsProcessRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host_os() != HostOs::windows) GTEST_SKIP() << "uses cmd.exe";
  }
};

TEST_F(WindowsProcessRunner, CapturesOutputAndExitStatus) {
  // No space before the ampersand, because cmd's echo would print it.
  auto r = run_process({"cmd", "/c", "echo a b& exit 3"}, 10s);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "a b\r\n");
  EXPECT_FALSE(r.ok());
}

TEST_F(WindowsProcessRunner, KillsAChildThatOutlivesTheLimit) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_process({"ping", "-n", "30", "127.0.0.1"}, 300ms);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(WindowsProcessRunner, MissingProgramIsNotStarted) {
  EXPECT_FALSE(run_process({"zek-no-such-program-anywhere"}, 2s).started);
  EXPECT_FALSE(run_process({}, 1s).started);
}

}  // namespace
}  // namespace zek::platform
