/*
 * Checks the download retry loop, the text chosen for a failed download and the cancel event. The
 * loop gets its download and its wait as callables, so the tests count attempts and record the
 * requested seconds without sleeping. The classification is a plain function of address, ping
 * result and failure kind, run through a table of cases. Only the cancel event test uses real time
 * and a second thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/store/retries.h"

namespace zek {
namespace {

struct RetryCase {
  std::string label;
  int succeed_on;     // attempt that succeeds; 0 = none
  int stop_after;     // the wait asks to stop after this many waits; 0 = never
  int attempts;
  bool expect_result;
  int expect_made;
  std::vector<double> expect_waits;
};

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, AttemptsAndPauses) {
  const RetryCase& c = GetParam();
  int calls = 0;
  std::vector<double> waits;
  auto [result, made] = attempt_download_with_retries(
      [&]() -> DownloadResult {
        ++calls;
        // A path means success and nullopt a failed attempt that may be repeated.
        if (calls == c.succeed_on) return std::filesystem::path("/out/a.xrk");
        return std::nullopt;
      },
      [&](double seconds) {
        waits.push_back(seconds);
        // Returning true tells the loop to give up. In stop_after_first_failure the first wait
        // does so, and the third attempt, which would have succeeded, is never made.
        return c.stop_after != 0 && static_cast<int>(waits.size()) >= c.stop_after;
      },
      c.attempts);
  EXPECT_EQ(result.has_value(), c.expect_result);
  if (result) {
    EXPECT_EQ(*result, std::filesystem::path("/out/a.xrk"));
  }
  EXPECT_EQ(made, c.expect_made);
  EXPECT_EQ(calls, c.expect_made);
  EXPECT_EQ(waits, c.expect_waits);
}

// The pause doubles: 2 s after the first failure, 4 s after the second. After the last attempt
// there is nothing to wait for, so three failures give two waits and a single attempt gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Retries,
    ::testing::Values(RetryCase{"first_try", 1, 0, 3, true, 1, {}},
                      RetryCase{"third_try_after_2_and_4_s", 3, 0, 3, true, 3, {2.0, 4.0}},
                      RetryCase{"all_fail_no_wait_after_last", 0, 0, 3, false, 3, {2.0, 4.0}},
                      RetryCase{"stop_after_first_failure", 3, 1, 3, false, 1, {2.0}},
                      RetryCase{"single_attempt", 0, 0, 1, false, 1, {}}),
    [](const auto& p) { return p.param.label; });

TEST(Retries, ExceptionFromTheDownloadPropagates) {
  // An exception is not counted as a failed attempt: it leaves the loop at once instead of being
  // retried.
  EXPECT_THROW(attempt_download_with_retries([]() -> DownloadResult { throw std::runtime_error("x"); },
                                             [](double) { return false; }),
               std::runtime_error);
}

struct ClassCase {
  std::string label;
  // nullopt says the ping itself failed, while an empty list says it ran and nobody answered. The
  // two lead to different texts.
  std::optional<std::vector<std::string>> ping;
  DownloadFailure kind;
  std::string text;
};

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, OrderOfChecks) {
  EXPECT_EQ(classify_download_failure("10.0.0.5", GetParam().ping, GetParam().kind), GetParam().text);
}

// The address under test is second here, so looking only at the first answer would not find it.
const std::vector<std::string> kAnswered{"10.0.0.9", "10.0.0.5"};
const std::vector<std::string> kOthers{"10.0.0.9"};

// A file lock wins whatever the ping says. Next, a failed ping gives "unknown error", and an
// address missing from the answers gives "disconnected". Only for a device that answered does the
// kind matter: handshake means wedged, the others slow.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    ::testing::Values(
        ClassCase{"filelock_even_when_gone", kOthers, DownloadFailure::filelock, "file locked (close Race Studio / pause Drive sync)"},
        ClassCase{"filelock_even_when_ping_raised", std::nullopt, DownloadFailure::filelock, "file locked (close Race Studio / pause Drive sync)"},
        ClassCase{"ping_raised", std::nullopt, DownloadFailure::handshake, "unknown error"},
        ClassCase{"wedged", kAnswered, DownloadFailure::handshake, "DASH WEDGED \xe2\x80\x94 restart the dash (power-cycle)"},
        ClassCase{"slow", kAnswered, DownloadFailure::transfer, "slow / unstable connection"},
        ClassCase{"slow_no_kind", kAnswered, DownloadFailure::none, "slow / unstable connection"},
        ClassCase{"disconnected", kOthers, DownloadFailure::handshake, "disconnected"},
        ClassCase{"disconnected_empty_ping", std::vector<std::string>{}, DownloadFailure::transfer, "disconnected"}),
    [](const auto& p) { return p.param.label; });

TEST(CancelEvent, WaitEndsWhenSetFromAnotherThread) {
  CancelEvent ev;
  EXPECT_FALSE(ev.wait_for(0.01));
  const auto start = std::chrono::steady_clock::now();
  std::thread setter([&] { ev.set(); });
  // The timeout is 30 s but the test allows less than 10, so a wait that merely ran out would
  // fail. It does not matter whether the set comes before or after the wait begins.
  EXPECT_TRUE(ev.wait_for(30.0));
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(ev.is_set());
  // A finished wait does not reset the event; it stays set until cleared.
  ev.clear();
  EXPECT_FALSE(ev.is_set());
}

}  // namespace
}  // namespace zek
