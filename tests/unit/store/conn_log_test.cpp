/*
 * Checks the connection log from the text of a single line up to a file written by many threads.
 * ConnLog::format_line turns time, address, event, fields and thread name into one line, with
 * LogValue giving each field its text; ConnLog::event adds such lines to a file opened at
 * construction. The file tests read the log back while it is still open, so they depend on every
 * line being flushed.
 */
#include "engine/support/conn_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/thread_name.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// The address column is 15 characters wide and the event column 22, so "ping.result" gets 11
// blanks of padding. An empty address shows as "-", and an empty field list leaves two blanks
// between its bars.
TEST(ConnLogLine, ColumnsArePaddedAndFieldsArePlainText) {
  EXPECT_EQ(ConnLog::format_line("14:03:12.345", "192.168.1.20", "ping.result",
                                 {{"ok", true}, {"type", "mychron"}}, "AutoScanner"),
            "14:03:12.345 | 192.168.1.20    | ping.result            | ok=True type=mychron | "
            "t=AutoScanner");
  EXPECT_EQ(ConnLog::format_line("00:00:00.000", "", "scan.skip_busy", {}, "MainThread"),
            "00:00:00.000 | -               | scan.skip_busy         |  | t=MainThread");
  // Longer texts are not cut.
  EXPECT_EQ(ConnLog::format_line("t", "fe80::1234:5678:9abc", "download.source_truncated", {},
                                 "w"),
            "t | fe80::1234:5678:9abc | download.source_truncated |  | t=w");
}

// Whole doubles keep their ".0" so they differ from integers, and the unsigned value is 2^32, one
// more than 32 bits can hold.
TEST(ConnLogLine, ValueForms) {
  EXPECT_EQ(LogValue(false).text(), "False");
  EXPECT_EQ(LogValue(12.0).text(), "12.0");
  EXPECT_EQ(LogValue(0.25).text(), "0.25");
  EXPECT_EQ(LogValue(-3).text(), "-3");
  EXPECT_EQ(LogValue(std::uint64_t{4294967296}).text(), "4294967296");
  // A string literal converts to bool more readily than to std::string in C++, so without an
  // overload of its own this would print True.
  EXPECT_EQ(LogValue("two words").text(), "two words");
  EXPECT_EQ(LogValue(std::string("x")).text(), "x");
  // A value cannot start a new line of its own.
  EXPECT_EQ(ConnLog::format_line("t", "a", "e", {{"name", "A\nfake | line\r"}}, "w"),
            "t | a               | e                      | name=A\\nfake | line\\r | t=w");
}

TEST(ConnLogFile, FirstLineThenOneFlushedLinePerEvent) {
  test::TempDir dir;
  fs::path folder = dir.path() / "logs" / "deeper";
  ConnLog log(folder);
  ASSERT_TRUE(log.dir());
  ASSERT_TRUE(log.path());
  EXPECT_EQ(*log.dir(), folder);
  std::string name = log.path()->filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(zek_conn_\d{8}_\d{6}\.log)"))) << name;

  std::thread worker([&] {
    // The name set here is what must appear after "t=" for this thread's event; the test's own
    // thread shows as MainThread.
    platform::set_current_thread_name("AutoDownloader");
    log.event("download.start", "10.0.0.5", {{"file", "a_1.xrz"}, {"size", 1024}});
  });
  // Joining before the next event fixes the order of the two lines, which the pattern below relies
  // on.
  worker.join();
  log.event("presence.disabled");
  // Flushed per line: readable at once, without closing the log.
  auto lines = test::slurp(*log.path());
  std::regex expected(
      R"(=== ZEK connection log started \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d ===\n)"
      R"(\d\d:\d\d:\d\d\.\d{3} \| 10\.0\.0\.5        \| download\.start         \| file=a_1\.xrz size=1024 \| t=AutoDownloader\n)"
      R"(\d\d:\d\d:\d\d\.\d{3} \| -               \| presence\.disabled      \|  \| t=MainThread\n)");
  // regex_match has to cover the whole text, so an extra line or a missing final line break fails
  // as well.
  EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
}

TEST(ConnLogFile, ConcurrentEventsNeverInterleave) {
  test::TempDir dir;
  ConnLog log(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        log.event("ping.result", "10.0.0." + std::to_string(t), {{"ok", i % 2 == 0}, {"i", i}});
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(test::slurp(*log.path()));
  std::string line;
  int count = 0;
  std::getline(in, line);  // header
  std::regex shape(R"(\d\d:\d\d:\d\d\.\d{3} \| 10\.0\.0\.\d {8}\| ping\.result {12}\| ok=(True|False) i=\d+ \| t=Thread-\d+)");
  while (std::getline(in, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  // The pattern catches mixed lines, the count catches lost ones: 8 threads with 200 events make
  // 1600.
  EXPECT_EQ(count, 8 * 200);
}

TEST(ConnLogFile, DisabledWhenTheFolderCannotBeMade) {
  test::TempDir dir;
  test::spit(dir.path() / "file", "x");
  // A folder cannot be created below a regular file. The constructor must survive that and leave
  // dir() and path() empty, so that logging problems never stop the caller.
  ConnLog log(dir.path() / "file" / "logs");
  EXPECT_FALSE(log.dir());
  EXPECT_FALSE(log.path());
  log.event("scan.start", {}, {{"count", 1}});  // does nothing, never throws
  NullConnLog null_log;
  EXPECT_FALSE(null_log.dir());
  null_log.event("scan.start");
}

}  // namespace
}  // namespace zek
