#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>
#endif

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"

namespace zek {
namespace {

// A file that does not exist yet gives an empty string, so the tests can poll the log from the
// moment the process starts.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The platform on which the system can reach the program's windows from outside (WM_CLOSE,
// the session's end): Windows has no stop signals, so there the windows are real (the test
// stage gives Wine an X display).
#ifdef _WIN32
const char* const kReachablePlatform = "windows";
#else
const char* const kReachablePlatform = "offscreen";
#endif

// One run of the real program in a temporary home, by default on the offscreen platform.
class Program {
 public:
  Program(const std::filesystem::path& home, const QString& no_splash,
          const QStringList& arguments = {}, const std::filesystem::path& start_dir = {},
          const QString& platform = "offscreen") {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("APPDATA", QString::fromStdString((home / "AppData").string()));
    env.insert("QT_QPA_PLATFORM", platform);
    if (no_splash.isNull()) env.remove("ZEK_NO_SPLASH");
    else env.insert("ZEK_NO_SPLASH", no_splash);
    process_.setProcessEnvironment(env);
    process_.setProgram(ZEK_BINARY);
    process_.setArguments(arguments);
    if (!start_dir.empty()) process_.setWorkingDirectory(QString::fromStdString(start_dir.string()));
    process_.start();
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) process_.kill();
      process_.waitForFinished(5000);
    }
  }
  QProcess& process() { return process_; }
  // Standard output so far (kept across calls; events must run for it to grow).
  const std::string& output() {
    output_ += process_.readAllStandardOutput().toStdString();
    return output_;
  }

 private:
  QProcess process_;
  std::string output_;
};

// The program's state folder when HOME and APPDATA point into `home`: %APPDATA%\ZEK on
// Windows, ~/.zek elsewhere. The demo points both at its own folder.
std::filesystem::path state_in(const std::filesystem::path& home, bool appdata_is_home = false) {
#ifdef _WIN32
  return (appdata_is_home ? home : home / "AppData") / "ZEK";
#else
  (void)appdata_is_home;
  return home / ".zek";
#endif
}

std::filesystem::path startup_log(const test::TempHome& home) {
  return state_in(home.path()) / "logs" / "startup.log";
}

TEST(Program, NoSplashIsTracedAndTheWindowPaints) {
  test::TempHome home;
  Program zek(home.path(), "1");
  ASSERT_TRUE(test::wait_until(
      [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
      std::chrono::seconds(20)))
      << read_all(startup_log(home));
  std::string log = read_all(startup_log(home));
  EXPECT_TRUE(contains(log, "| ZEK_NO_SPLASH=1 \u2014 skipping splash\n"));
  EXPECT_FALSE(contains(log, "creating splash"));
  EXPECT_TRUE(contains(log, "| MychronGUI built; entering mainloop\n"));
  EXPECT_TRUE(contains(log, "| instance lock acquired\n"));
}

TEST(Program, AnyOtherValueShowsTheSplashFirst) {
  test::TempHome home;
  Program zek(home.path(), "true");
  ASSERT_TRUE(test::wait_until(
      [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
      std::chrono::seconds(20)));
  std::string log = read_all(startup_log(home));
  auto created = log.find("| splash created\n");
  auto destroyed = log.find("| destroying splash\n");
  auto building = log.find("| building MychronGUI\n");
  // npos is the largest size_t, so a missing "destroying" line would pass the order check below.
  // Both searches must succeed before their offsets can stand for time.
  ASSERT_NE(created, std::string::npos);
  ASSERT_NE(destroyed, std::string::npos);
  EXPECT_LT(created, destroyed);
  EXPECT_LT(destroyed, building);
}

TEST(Program, SecondCopyWarnsAndLeavesTheConfigurationAlone) {
  test::TempHome home;
  auto config = state_in(home.path()) / "config.json";
  std::filesystem::create_directories(config.parent_path());
  std::ofstream(config) << R"({"theme": "light", "devices_sidebar_width": 333})";
  auto before = read_all(config);
  auto mtime = std::filesystem::last_write_time(config);

  Program first(home.path(), "1");
  ASSERT_TRUE(test::wait_until(
      [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
      std::chrono::seconds(20)));

  Program second(home.path(), "1");
  ASSERT_TRUE(second.process().waitForFinished(20000));
  EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process().exitCode(), 0);
  std::string out = second.process().readAllStandardOutput().toStdString();
  // No screen to put the box on here, so the warning goes to standard output.
  EXPECT_TRUE(contains(out, "instance lock NOT acquired \u2014 another copy is running"));
  EXPECT_TRUE(contains(out, "Trakfetch is already running \u2014 close the other window first."));
  EXPECT_FALSE(contains(out, "building MychronGUI"));
  EXPECT_EQ(read_all(config), before);
  EXPECT_EQ(std::filesystem::last_write_time(config), mtime);
  EXPECT_EQ(first.process().state(), QProcess::Running);
}

// The demo beside a copy the user has open in the same home: it neither meets that copy's
// instance lock nor restarts its trace, files into ./demo-downloads of the folder it was
// started from, and takes its throw-away state folder with it when told to stop.
TEST(Program, DemoRunsInAThrowAwayStateFolderBesideTheUsersOwnCopy) {
  namespace fs = std::filesystem;
  test::TempHome home;
  Program user(home.path(), "1");
  ASSERT_TRUE(test::wait_until(
      [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
      std::chrono::seconds(20)));
  const std::string user_trace = read_all(startup_log(home));

  test::TempDir start_dir;
  Program demo(home.path(), "1", {"--demo"}, start_dir.path(), kReachablePlatform);
  ASSERT_TRUE(test::wait_until([&] { return contains(demo.output(), "main window painted"); },
                               std::chrono::seconds(30)))
      << demo.output();
  const std::string out = demo.output();
  EXPECT_TRUE(contains(out, "instance lock acquired")) << out;
  EXPECT_FALSE(contains(out, "instance lock NOT acquired"));

  const std::string state_at = "; state in ", downloads_at = ", sessions to ";
  const auto from = out.find(state_at);
  const auto to = out.find(downloads_at, from);
  ASSERT_NE(to, std::string::npos) << out;
  const fs::path state = out.substr(from + state_at.size(), to - from - state_at.size());
  // Outside the user's home altogether.
  EXPECT_EQ(fs::relative(state, home.path()).string().substr(0, 2), "..") << state;

  const auto config = nlohmann::json::parse(read_all(state_in(state, true) / "config.json"));
  EXPECT_EQ(config["output_dir"], (start_dir.path() / "demo-downloads").string());
  EXPECT_EQ(config["session_name"], "Practice");
  EXPECT_EQ(config["championship"], "Demo Cup");
  EXPECT_EQ(config["round"], "1");
  EXPECT_EQ(config["auto_interval"], 1);  // minutes: Auto Mode counts down from 1:00
  ASSERT_EQ(config["setup_devices"].size(), 4u);
  EXPECT_EQ(config["setup_devices"][0]["ip"], "127.0.3.10");
  EXPECT_EQ(config["setup_devices"][0]["device_type"], "mychron");
  EXPECT_EQ(config["setup_devices"][3]["ip"], "127.0.3.200");
  EXPECT_EQ(config["setup_devices"][3]["device_type"], "unigo");
  // The demo's trace went to its own folder; the user's was not started afresh.
  EXPECT_TRUE(fs::exists(state_in(state, true) / "logs" / "startup.log"));
  EXPECT_EQ(read_all(startup_log(home)).rfind(user_trace, 0), 0u);

  demo.process().terminate();
  ASSERT_TRUE(demo.process().waitForFinished(20000));
  EXPECT_EQ(demo.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(demo.process().exitCode(), 0);
  EXPECT_TRUE(contains(demo.output(), "mainloop returned (clean exit)")) << demo.output();
  EXPECT_FALSE(fs::exists(state));
  EXPECT_EQ(user.process().state(), QProcess::Running);
}

#ifndef _WIN32
// Logout or shutdown stops the window program with SIGTERM (Ctrl-C in its terminal with
// SIGINT, a closed terminal with SIGHUP): in any mode it closes as a confirmed close does,
// returns from its loop and releases its lock, so the next start is not refused.
TEST(Program, AStopSignalClosesThePlainWindowCleanlyAndReleasesTheLock) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    test::TempHome home;
    Program zek(home.path(), "1");
    ASSERT_TRUE(test::wait_until(
        [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
        std::chrono::seconds(20)))
        << read_all(startup_log(home));
    const auto lock = state_in(home.path()) / "zek.lock";
    EXPECT_TRUE(std::filesystem::exists(lock));

    ::kill(static_cast<pid_t>(zek.process().processId()), number);
    ASSERT_TRUE(zek.process().waitForFinished(5000)) << read_all(startup_log(home));
    EXPECT_EQ(zek.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zek.process().exitCode(), 0);
    const std::string log = read_all(startup_log(home));
    EXPECT_TRUE(contains(log, "| stop signal " + std::to_string(number) +
                                  ": closing without asking\n"))
        << log;
    EXPECT_TRUE(contains(log, "| mainloop returned (clean exit)\n")) << log;
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}
#else
// Logout or shutdown reaches the window program on Windows as WM_QUERYENDSESSION, then
// WM_ENDSESSION, sent to each of its top-level windows: it agrees, and closes as a confirmed
// close does before it answers the second (the system may end it right after), returning from
// its loop and releasing its lock.
std::vector<HWND> windows_of(DWORD pid) {
  struct Found {
    DWORD pid;
    std::vector<HWND> windows;
  } found{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Found*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == f->pid) f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

TEST(Program, TheSessionsEndClosesTheWindowCleanlyAndReleasesTheLock) {
  test::TempHome home;
  Program zek(home.path(), "1", {}, {}, kReachablePlatform);
  ASSERT_TRUE(test::wait_until(
      [&] { return contains(read_all(startup_log(home)), "| main window painted"); },
      std::chrono::seconds(20)))
      << read_all(startup_log(home));
  const auto lock = state_in(home.path()) / "zek.lock";
  EXPECT_TRUE(std::filesystem::exists(lock));

  const auto windows = windows_of(static_cast<DWORD>(zek.process().processId()));
  ASSERT_FALSE(windows.empty());
  for (HWND w : windows) {
    DWORD_PTR agreed = 0;
    ASSERT_TRUE(SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                    5000, &agreed));
    EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
  }
  // Agreeing alone closes nothing: another program may still call the end off.
  std::string log = read_all(startup_log(home));
  EXPECT_FALSE(contains(log, "closing without asking")) << log;
  for (HWND w : windows) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 15000, &ignored);
  }
  // Answered: the shutdown has run by now, before the loop returns.
  log = read_all(startup_log(home));
  EXPECT_TRUE(contains(log, "| stop signal " + std::to_string(WM_ENDSESSION) +
                                ": closing without asking\n"))
      << log;
  ASSERT_TRUE(zek.process().waitForFinished(5000)) << read_all(startup_log(home));
  EXPECT_EQ(zek.process().exitCode(), 0);
  log = read_all(startup_log(home));
  EXPECT_TRUE(contains(log, "| mainloop returned (clean exit)\n")) << log;
  EXPECT_FALSE(std::filesystem::exists(lock));
}
#endif

}  // namespace
}  // namespace zek
