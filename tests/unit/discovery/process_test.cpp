#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/net_interfaces.h"
#include "platform/process_info.h"

#ifndef _WIN32
#include <signal.h>

#include <fstream>
#endif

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

#ifndef _WIN32
// A program that waits for its stop signals blocks them in every thread, and the socket layer
// ignores SIGPIPE; a child (the process list, a file manager) must start with neither, or it
// could not be stopped (or would not end on a closed pipe).
TEST_F(ProcessRunner, ChildStartsWithNoSignalBlockedOrIgnored) {
  if (!std::ifstream("/proc/self/status")) GTEST_SKIP() << "no /proc to read the child's signals";
  sigset_t stop, old_mask;
  sigemptyset(&stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &old_mask), 0);
  struct sigaction ignore {}, old_pipe {}, old_term {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGTERM, &ignore, &old_term);

  auto r = run_process({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}, 5s);

  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("SigBlk:\t0000000000000000"), std::string::npos) << r.output;
  // Bits 1, 2, 13 and 15 (SIGHUP, SIGINT, SIGPIPE, SIGTERM) are clear in the ignored set.
  const auto at = r.output.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << r.output;
  const unsigned long long ignored = std::stoull(r.output.substr(at + 8, 16), nullptr, 16);
  for (int s : {SIGHUP, SIGINT, SIGPIPE, SIGTERM})
    EXPECT_EQ(ignored & (1ull << (s - 1)), 0u) << "signal " << s << " ignored: " << r.output;
}
#endif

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

// The process list is started from the system folder, never by a bare name that the working
// folder or the executable's own folder would answer first.
TEST_F(WindowsProcessRunner, SystemProgramsAreNamedByTheirFullPath) {
  const std::string tasklist = system_program("tasklist.exe");
  ASSERT_GT(tasklist.size(), std::string("\\tasklist.exe").size());
  EXPECT_EQ(tasklist.substr(1, 2), ":\\") << tasklist;
  std::string lower;
  for (char c : tasklist) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  EXPECT_NE(lower.find("\\system32\\tasklist.exe"), std::string::npos) << tasklist;
  EXPECT_TRUE(run_process({system_program("cmd.exe"), "/c", "exit 0"}, 10s).ok());
}

TEST_F(WindowsProcessRunner, MissingProgramIsNotStarted) {
  EXPECT_FALSE(run_process({"zek-no-such-program-anywhere"}, 2s).started);
  EXPECT_FALSE(run_process({}, 1s).started);
}

}  // namespace
}  // namespace zek::platform
