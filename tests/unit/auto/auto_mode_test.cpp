// Auto mode against a scripted network: queueing, parallel transfers, stop, wedged dashes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "collect/auto_mode.h"
#include "collect/collector.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"
#include "tests/unit/collect/fake_network.h"
#include "tests/support/named_session.h"

namespace zek {
namespace {

using test::FakeNetwork;
using test::RecordingEvents;

// Transfers in "chunks" that honour the cancel signal, and counts how many run at once.
class ChunkedNetwork : public FakeNetwork {
 public:
  // Atomic because transfers of several dashes change these counters from their own threads while
  // the test reads them.
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};
  // Guards per_dash_running and per_dash_max while transfers run.
  std::mutex per_dash_mutex;
  std::map<std::string, int> per_dash_running;
  int per_dash_max = 0;
  std::atomic<bool> hold{false};  // transfers block (chunk by chunk) until released
  std::atomic<int> started{0};
  std::atomic<int> flushes{0};

  Result<std::filesystem::path> download_file_cancellable(
      const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
      const ProgressFn& progress, const ConvertFn& on_convert,
      const CancelEvent* cancel) override {
    // Takes the result of the increment itself; reading the counter again could already include
    // another thread's change.
    const int now = ++running;
    int seen = max_running.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop tries again
    // or stops: with now at 2 and seen at 1, another thread storing 3 makes seen 3, and the loop
    // ends with the higher value kept.
    while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(per_dash_mutex);
      // The count and its maximum change under one lock, so two transfers from the same dash at
      // once could not go unnoticed.
      per_dash_max = std::max(per_dash_max, ++per_dash_running[device.ip]);
    }
    ++started;
    // Ten chunks; a chunk waits a moment so transfers of different dashes overlap.
    bool cancelled = false;
    for (int chunk = 0; chunk < 10 && !cancelled; ++chunk) {
      // Waits up to 5 ms per chunk, about 50 ms in all, and ends early when the event is set. With
      // a null event the short circuit skips the wait and nothing is cancelled.
      cancelled = cancel && cancel->wait_for(0.005);
      while (hold && !cancelled) cancelled = cancel && cancel->wait_for(0.01);
    }
    {
      // Runs for cancelled and finished transfers alike, so the counts return to zero either way.
      std::lock_guard lock(per_dash_mutex);
      --per_dash_running[device.ip];
    }
    --running;
    // A cancelled transfer returns before the scripted download_file() is called, so it neither
    // delivers a file nor meets a scripted failure.
    if (cancelled) return Failure{FailureKind::stopped, {}};
    return download_file(device, session, dest, progress, on_convert);
  }
  void flush_pending_metadata(const MychronDevice&) override { ++flushes; }
};

// Keeps the badges in order of arrival, so a test can compare the whole sequence a dash went
// through. The inherited mutex is taken for badges and logs because events arrive from worker
// threads.
class BadgeEvents : public RecordingEvents {
 public:
  std::vector<std::pair<std::string, std::string>> badges;
  void device_badge(const std::string& ip, Badge b) override {
    std::lock_guard lock(mutex);
    badges.emplace_back(ip, std::string(badge_word(b)));
  }
  // Returns a copy made under the lock, so the caller can compare it while further events arrive.
  std::vector<std::string> badges_of(const std::string& ip) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [i, b] : badges) {
      if (i == ip) out.push_back(b);
    }
    return out;
  }
  int count_prefix(const std::string& prefix) {
    std::lock_guard lock(mutex);
    // rfind() with position 0 can match only at the start of the line, which makes it a prefix
    // test that does not search the rest.
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [&](const std::string& l) {
      return l.rfind(prefix, 0) == 0;
    }));
  }
  bool has_substring(const std::string& part) {
    std::lock_guard lock(mutex);
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// Fields other than name and size are fixed, so the tests tell sessions apart by file name.
SessionInfo session(const std::string& name, std::int64_t size = 1000) {
  SessionInfo s;
  s.filename = name;
  s.size = size;
  s.date = "01/03/2025";
  s.hour = "10:00:00";
  s.best_time = "61234";
  s.num_laps = 5;
  return s;
}

class AutoModeTest : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  std::unique_ptr<MychronDownloader> engine;
  ChunkedNetwork net;
  std::shared_ptr<BadgeEvents> events = std::make_shared<BadgeEvents>();
  std::unique_ptr<Collector> collector;
  std::unique_ptr<AutoMode> autom;

  void SetUp() override {
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    // Scales the engine's timings to a hundredth, so that its built-in waits do not slow the
    // tests.
    engine = std::make_unique<MychronDownloader>(options, Timings{}.scaled(0.01));
    engine->config_set("auto_interval", 10.0);  // the next cycle only comes by a wake
    collector = std::make_unique<Collector>(*engine, net, events);
  }
  void TearDown() override {
    // Auto mode goes first because it works on the collector; both use the engine, network and
    // events, which the fixture destroys only later.
    autom.reset();
    collector.reset();
  }
  // Kept out of SetUp() so that a test can choose its options and prepare the configuration and
  // network first.
  void make(AutoMode::Options options = {}) {
    autom = std::make_unique<AutoMode>(*collector, *engine, net, events, options);
  }
  // One Setup dash, answering, whose only session the history already holds.
  void one_filed_dash() {
    engine->config_set("setup_devices", Json::parse(R"([{"ip":"10.0.0.1","driver_name":"Ana"}])"));
    net.answering = {"10.0.0.1"};
    net.listings["10.0.0.1"] = {session("a.xrz")};
    engine->mark_downloaded("10.0.0.1", test::named_session("a.xrz"), out.path() / "a.xrk");
  }
  // Three Setup dashes, all answering, each with `per_dash` sessions.
  void three_dashes(int per_dash) {
    engine->config_set("setup_devices", Json::parse(R"([
      {"ip":"10.0.0.1","driver_name":"Ana"},{"ip":"10.0.0.2","driver_name":"Ben"},
      {"ip":"10.0.0.3","driver_name":"Cal"}])"));
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
      net.answering.insert(ip);
      for (int i = 0; i < per_dash; ++i) {
        net.listings[ip].push_back(session(std::string("s") + ip[7] + "_" + std::to_string(i) + ".xrz"));
      }
    }
  }
};

TEST_F(AutoModeTest, DownloadsDashesInParallelOneSessionPerDashAtATime) {
  three_dashes(3);
  engine->config_set("session_name", "Qualifying");
  make();
  // false starts Auto Mode, which downloads; true would start Auto Scan, which only lists.
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  // A finished cycle has only queued its sessions; the transfers are over once the queue has
  // drained.
  ASSERT_TRUE(autom->wait_drained(10));

  EXPECT_TRUE(events->has_log("[Cycle #1] Queued 9 new session(s) for download"));
  EXPECT_TRUE(events->has_log("  [Ana] 3 new to list | 3 queued for download"));
  // The transfers last long enough to overlap, so more than one must have been seen at once, while
  // the count for a single dash must never pass one.
  EXPECT_GT(net.max_running.load(), 1);
  EXPECT_EQ(net.per_dash_max, 1);
  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(engine->was_downloaded(ip, test::named_session(std::string("s") + ip[7] + "_" + std::to_string(i) + ".xrz")));
    }
  }
  int relabelled = 0;
  for (const auto& call : net.calls_copy()) {
    // " Qualifying" with its space has 11 characters. The size check keeps the subtraction from
    // wrapping around on shorter entries.
    if (call.rfind("relabel ", 0) == 0 && call.size() > 11 &&
        call.compare(call.size() - 11, 11, " Qualifying") == 0) {
      ++relabelled;
    }
  }
  EXPECT_EQ(relabelled, 9);
  EXPECT_EQ(collector->counters().downloaded_count, 9);

  // The next cycle finds nothing new.
  autom->wake();
  // The number counts cycles since the start, not further ones: 2 means the one just woken. A
  // third would not come within the timeout.
  ASSERT_TRUE(autom->wait_cycles(2, 10));
  EXPECT_TRUE(events->has_log("Auto: nothing new across 3 device(s)."));
  EXPECT_TRUE(events->has_log("  [Ana] 0 new to list | 3 already downloaded"));
}

TEST_F(AutoModeTest, FullQueueDefersTheRestAndQueuedSessionsAreNotQueuedTwice) {
  // 3 x 200 sessions make 600 against a queue that takes 500, so 100 have to be deferred.
  three_dashes(200);
  AutoMode::Options options;
  options.start_downloader = false;  // nothing drains the queue
  make(options);
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 10));

  EXPECT_EQ(autom->queued_keys().size(), AUTO_QUEUE_CAPACITY);
  EXPECT_TRUE(events->has_log("[Cycle #1] Queued 500 new session(s) for download"));
  int full_lines = 0;
  // The test leaves open which dash meets the full queue: each may report it once at most, and at
  // least one has to.
  for (const char* who : {"Ana", "Ben", "Cal"}) {
    int n = events->count_prefix(std::string("  [") + who + "] download queue full");
    EXPECT_LE(n, 1) << who;
    full_lines += n;
  }
  EXPECT_GE(full_lines, 1);

  // A wake gives one early cycle: queued sessions count as already queued, and the
  // deferred ones still do not fit.
  autom->wake();
  ASSERT_TRUE(autom->wait_cycles(2, 10));
  EXPECT_TRUE(events->has_substring("already queued"));
  EXPECT_EQ(autom->queued_keys().size(), AUTO_QUEUE_CAPACITY);
  EXPECT_EQ(autom->cycle_count(), 2);
}

TEST_F(AutoModeTest, StopDuringTransferRecordsNothingAndShowsNoFailure) {
  engine->config_set("setup_devices", Json::parse(R"([{"ip":"10.0.0.1","driver_name":"Ana"}])"));
  net.answering = {"10.0.0.1"};
  net.listings["10.0.0.1"] = {session("a.xrz")};
  // Never cleared in this test, so the transfer can end only through the cancel signal that the
  // stop sends.
  net.hold = true;
  make();
  autom->start_auto(false);
  // Makes sure that the stop below meets a transfer under way and not an idle queue.
  ASSERT_TRUE(events->wait_row_state("10.0.0.1_a.xrz", "downloading"));
  EXPECT_TRUE(collector->is_running());
  autom->stop_auto();
  autom->join();

  EXPECT_FALSE(engine->was_downloaded("10.0.0.1", test::named_session("a.xrz")));
  // The whole history of the row: the interruption adds neither a failed nor a finished state.
  EXPECT_EQ(events->row_states("10.0.0.1_a.xrz"), (std::vector<std::string>{"downloading"}));
  EXPECT_FALSE(events->has_substring("FAILED"));
  EXPECT_FALSE(events->has_substring("retrying"));
  // The badge goes back to online, because a stop says nothing bad about the dash.
  EXPECT_EQ(events->badges_of("10.0.0.1"), (std::vector<std::string>{"ongoing", "online"}));
  EXPECT_TRUE(events->has_log("Auto mode stopped \u2014 connections interrupted."));
  EXPECT_FALSE(collector->is_running());
}

// Auto Mode would take over the running flag of the manual scan running now, and the scan's
// end would clear it under auto mode: it is refused until the scan is over. Auto Scan, which
// takes no flag, may start.
TEST_F(AutoModeTest, AutoModeIsRefusedWhileAManualScanRuns) {
  std::promise<void> release;
  // A shared future can be waited on repeatedly, so a sweep that came after the release would pass
  // straight through.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> scanning{false};
  net.scan = [&](const std::vector<std::string>&, bool) {
    scanning = true;
    released.wait();
    return std::vector<MychronDevice>{};
  };
  make();
  collector->scan();
  while (!scanning) std::this_thread::yield();

  ASSERT_TRUE(autom->start_refusal(false).has_value());
  EXPECT_EQ(autom->start_refusal(false)->title, "Busy");
  // Started despite the refusal: the call itself has to decline, not only the query above.
  autom->start_auto(false);
  EXPECT_FALSE(autom->auto_mode());
  EXPECT_FALSE(autom->start_refusal(true).has_value());

  // Has to come before wait_idle(), which would otherwise wait for a scan that is still blocked on
  // this promise.
  release.set_value();
  collector->wait_idle();
  EXPECT_FALSE(collector->is_running());
  EXPECT_FALSE(autom->start_refusal(false).has_value());
}

// Between cycles nothing is connected: the stop interrupts nothing and says no more.
TEST_F(AutoModeTest, StopDuringTheCountdownInterruptsNoConnection) {
  one_filed_dash();
  make();
  autom->start_auto(false);
  // The only session is already filed, so after this cycle nothing is queued and the scanner is in
  // its countdown when the stop arrives.
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  autom->stop_auto();
  autom->join();

  EXPECT_TRUE(events->has_log("Auto mode stopped."));
  EXPECT_FALSE(events->has_substring("connections interrupted"));
}

// The status bar shows the countdown after a cycle; a cycle that took nothing says so there,
// not only in the log. One that queued work does not.
TEST_F(AutoModeTest, TheCountdownSaysWhenACycleFoundNothingNew) {
  one_filed_dash();
  make();
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  ASSERT_TRUE(autom->countdown_text().has_value());
  EXPECT_NE(autom->countdown_text()->find("  \u2022  nothing new across 1 device(s)"),
            std::string::npos)
      << *autom->countdown_text();

  // The listing is changed between cycles. The interval is ten minutes, so the scanner does not
  // read it before the wake below.
  net.listings["10.0.0.1"].push_back(session("b.xrz"));
  autom->wake();
  ASSERT_TRUE(autom->wait_cycles(2, 10));
  ASSERT_TRUE(autom->wait_drained(10));
  ASSERT_TRUE(autom->countdown_text().has_value());
  EXPECT_EQ(autom->countdown_text()->find("nothing new"), std::string::npos)
      << *autom->countdown_text();
}

TEST_F(AutoModeTest, HandshakeFailuresOnAPingingDashMarkItWedgedUntilAGoodListing) {
  engine->config_set("setup_devices", Json::parse(R"([{"ip":"10.0.0.1","driver_name":"Ana"}])"));
  net.answering = {"10.0.0.1"};
  net.listings["10.0.0.1"] = {session("a.xrz")};
  // The dash keeps answering and listing while its transfer fails in the handshake; this
  // combination leads to the wedged verdict.
  net.download_fails = {"a.xrz"};
  net.failure_kinds["10.0.0.1"] = FailureKind::handshake;
  make();
  autom->start_auto(false);
  ASSERT_TRUE(events->wait_row_state("10.0.0.1_a.xrz", "failed"));
  ASSERT_TRUE(autom->wait_drained(10));

  // The first attempt and two retries; the second retry is the one logged as "attempt 3/3".
  EXPECT_EQ(net.count("download 10.0.0.1 a.xrz"), 3);
  EXPECT_TRUE(events->has_log("Auto: retrying a.xrz from 10.0.0.1 (attempt 3/3)\u2026"));
  EXPECT_TRUE(events->has_log("Auto: a.xrz from 10.0.0.1 FAILED after 3 attempts \u2014 DASH "
                              "WEDGED \u2014 restart the dash (power-cycle)"));
  EXPECT_TRUE(events->has_log(wedged_line("Ana", "10.0.0.1")));
  EXPECT_EQ(events->badges_of("10.0.0.1").back(), "wedged");
  EXPECT_FALSE(engine->was_downloaded("10.0.0.1", test::named_session("a.xrz")));

  // Power-cycled: the next cycle lists it and the badge recovers; the key was released,
  // so the session is queued again and now arrives.
  net.download_fails.clear();
  autom->wake();
  ASSERT_TRUE(autom->wait_cycles(2, 10));
  ASSERT_TRUE(autom->wait_drained(10));
  {
    // Auto mode is still running and may add events, so the list is read under the lock; the scope
    // releases it right after.
    std::lock_guard lock(events->mutex);
    EXPECT_EQ(events->recovered, (std::vector<std::string>{"10.0.0.1"}));
  }
  EXPECT_TRUE(engine->was_downloaded("10.0.0.1", test::named_session("a.xrz")));
}

// The verdict follows how the last attempt failed: a held file is named whatever the link
// does, and a dash that answers pings is called wedged only when the handshake failed.
TEST_F(AutoModeTest, FinalVerdictFollowsHowTheLastAttemptFailed) {
  // reason is the end of the log line expected for a dash whose last attempt failed with kind.
  struct Case {
    const char* ip;
    FailureKind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"10.0.0.1", FailureKind::permission, "file locked (close Race Studio / pause Drive sync)"},
      {"10.0.0.2", FailureKind::stopped, "slow / unstable connection"},
      {"10.0.0.3", FailureKind::timeout, "slow / unstable connection"},
  };
  three_dashes(1);
  for (const Case& c : cases) {
    // FailureKind::stopped is scripted here while auto mode keeps running, so it is judged as a
    // poor connection and not as a stop by the user.
    net.failure_kinds[c.ip] = c.kind;
    net.download_fails.insert(std::string("s") + c.ip[7] + "_0.xrz");
  }
  make();
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  ASSERT_TRUE(autom->wait_drained(10));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    const std::string file = std::string("s") + c.ip[7] + "_0.xrz";
    EXPECT_TRUE(events->has_log("Auto: " + file + " from " + c.ip +
                                " FAILED after 3 attempts \u2014 " + c.reason));
    // All three dashes still answer, and none failed in the handshake, so none may end as wedged.
    EXPECT_NE(events->badges_of(c.ip).back(), "wedged");
  }
}

TEST_F(AutoModeTest, AutoScanMarksNewSessionsFoundAndTransfersNothing) {
  three_dashes(2);
  engine->mark_downloaded("10.0.0.2", test::named_session("s2_0.xrz"), out.path() / "x.xrk");
  make();
  autom->start_auto(true);
  ASSERT_TRUE(autom->wait_cycles(1, 10));

  EXPECT_FALSE(collector->is_running());
  EXPECT_EQ(net.count("download"), 0);
  EXPECT_EQ(events->row_states("10.0.0.1_s1_0.xrz"), (std::vector<std::string>{"found"}));
  EXPECT_TRUE(events->row_states("10.0.0.2_s2_0.xrz").empty());
  // Five of the six sessions are new, but the summary counts what was queued, and Auto Scan queues
  // nothing.
  EXPECT_TRUE(events->has_log("Auto: nothing new across 3 device(s)."));
  EXPECT_TRUE(events->has_log("  [Ben] 2 new to list | 1 already downloaded | 1 new \u2014 not downloaded"));
  EXPECT_GE(net.flushes.load(), 3);  // queued edits go out after every good listing
  autom->stop_auto();
  EXPECT_TRUE(events->has_log("Auto Scan stopped."));
}

TEST_F(AutoModeTest, NoSetupDashAnsweringListsNothingAndStillSweeps) {
  engine->config_set("setup_devices", Json::parse(R"([{"ip":"10.0.0.1","driver_name":"Ana"}])"));
  std::promise<void> swept;
  net.scan = [&](const std::vector<std::string>&, bool) {
    // A promise can be set only once, so a second sweep in this test would throw.
    swept.set_value();
    return std::vector<MychronDevice>{};
  };
  make();
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  // The sweep may still be under way when the cycle is reported as done, so it is awaited
  // separately before the calls are counted.
  ASSERT_EQ(swept.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  autom->join();

  EXPECT_TRUE(events->has_log("  On track / unreachable: Ana"));
  EXPECT_TRUE(events->has_log("[Cycle #1] No setup devices responding."));
  EXPECT_EQ(net.count("list "), 0);
  EXPECT_EQ(net.count("rescue"), 1);
  EXPECT_EQ(net.count("scan restricted bg"), 1);
}

TEST_F(AutoModeTest, RestartKeepsCountingAndGivesTheFirstCycleNoticesOnce) {
  three_dashes(1);
  AutoMode::Options options;
  options.start_downloader = false;
  make(options);
  autom->start_auto(true);
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  autom->stop_auto();
  autom->start_auto(true);
  // wait_cycles() starts over with each run, so this waits for the first cycle after the restart,
  // while cycle_count() and the logged number go on to 2.
  ASSERT_TRUE(autom->wait_cycles(1, 10));
  autom->join();

  EXPECT_EQ(events->count_prefix("\U0001F512 Network partition ON"), 1);
  EXPECT_TRUE(events->has_substring("Auto cycle #2"));
  // The first run's scanner left with its own stop: exactly two cycles began.
  EXPECT_EQ(autom->cycle_count(), 2);
}

TEST_F(AutoModeTest, IntervalOptionOverridesTheConfiguredIntervalWithoutSavingIt) {
  three_dashes(1);
  AutoMode::Options options;
  options.start_downloader = false;
  options.interval_minutes = 0.0005;  // 30 ms against the configured 10 minutes
  make(options);
  autom->start_auto(true);
  // Nobody calls wake() here, so three cycles can come only from the short interval; at ten
  // minutes the wait would time out.
  EXPECT_TRUE(autom->wait_cycles(3, 10));
  autom->join();
  EXPECT_EQ(engine->setting(Settings::auto_interval), 10.0);
}

TEST_F(AutoModeTest, WaitersReturnFalseWhenAutoModeStops) {
  engine->config_set("setup_devices", Json::parse(R"([{"ip":"10.0.0.1","driver_name":"Ana"}])"));
  net.answering = {"10.0.0.1"};
  net.listings["10.0.0.1"] = {session("a.xrz")};
  net.hold = true;
  make();
  autom->start_auto(false);
  ASSERT_TRUE(events->wait_row_state("10.0.0.1_a.xrz", "downloading"));
  // A stop leaves the interrupted key queued: a drain waiter must not sleep on it.
  auto drained = std::async(std::launch::async, [this] { return autom->wait_drained(60); });
  // Five cycles cannot come within the test, so only the stop can end this wait.
  // std::launch::async gives each waiter its own thread; a deferred one would not run until get().
  auto cycled = std::async(std::launch::async, [this] { return autom->wait_cycles(5, 60); });
  autom->stop_auto();
  // Five seconds is far below the 60 the waiters were given, so being ready shows that the stop
  // ended the wait and not their own timeout.
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(cycled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(drained.get());
  EXPECT_FALSE(cycled.get());
  autom->join();
}

}  // namespace
}  // namespace zek
