#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/startup_log.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The trace path is fixed for the whole process once known, so one test covers the file and
// this program has no other test that traces.
TEST(StartupLog, HeaderPlainLinesTeeLinesAndBlankChunks) {
  test::TempHome home;
  // An old file from a previous run is replaced, not appended to.
  std::filesystem::create_directories(home.state_dir() / "logs");
  std::ofstream(home.state_dir() / "logs" / "startup.log") << "old run\n";

  // Stand-in for standard output: a sink that records what reaches it.
  struct Recorder : ConsoleSink {
    std::string seen;
    void write(std::string_view t) override { seen.append(t); }
  };
  auto console = std::make_shared<Recorder>();
  auto previous = set_console_sink(console);
  slog("first line");
  set_console_sink(std::make_shared<StartupTee>("out", console));
  slog("second line");
  StartupTee("err", nullptr).write("only in the log\nsecond row\n");
  StartupTee("out", nullptr).write(" \n");
  StartupTee("out", nullptr).write("\n");
  set_console_sink(previous);

  auto path = startup_log_path();
  ASSERT_TRUE(path);
#ifdef _WIN32
  EXPECT_EQ(*path, home.path() / "AppData" / "ZEK" / "logs" / "startup.log");
  const char* const platform = "win32";
#else
  EXPECT_EQ(*path, home.state_dir() / "logs" / "startup.log");
  const char* const platform = "linux";
#endif
  auto lines = lines_of(*path);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(=== ZEK 1\.4\.5 startup \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} ===)")));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(R"(\S+=\S+ platform=)") + platform + " frozen=False")));
  EXPECT_EQ(lines[2].rfind("executable=", 0), 0u);
  const std::string t = R"(\d\d:\d\d:\d\d\.\d{3} \| )";
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(t + "first line")));
  // Once the tee is in place every trace line stands twice: the console copy, then the line.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(t + "out: \\[startup\\] second line")));
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(t + "second line")));
  // A chunk of several lines is one entry with its inner break kept.
  EXPECT_TRUE(std::regex_match(lines[6], std::regex(t + "err: only in the log")));
  EXPECT_EQ(lines[7], "second row");
  EXPECT_EQ(console->seen, "[startup] first line\n[startup] second line\n");

  EXPECT_FALSE(StartupTee("out", nullptr).isatty());
}

TEST(StartupLog, CrashLogIsReplacedByEachCrash) {
  test::TempHome home;
  auto first = write_crash_log("first failure");
  ASSERT_TRUE(first);
  auto second = write_crash_log("second failure\nwith more");
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  std::ifstream in(*second);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "second failure\nwith more\n");
}

TEST(StartupLog, ExceptionDescriptionNamesTheMessage) {
  try {
    throw std::runtime_error("window failed");
  } catch (...) {
    EXPECT_NE(describe_current_exception().find("window failed"), std::string::npos);
  }
}

}  // namespace
}  // namespace zek
