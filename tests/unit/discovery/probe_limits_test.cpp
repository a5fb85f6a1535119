// How many addresses a sweep may keep in flight when the process may not open two files for
// each: the limit is raised where it can be, and a count it cannot serve is refused with the
// number probed instead.
#include <gtest/gtest.h>

#include <string>

#include "engine/discovery/prober.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace zek {
namespace {

#ifndef _WIN32
// Runs in a child process (a death test), so the lowered hard limit never outlives it.
[[noreturn]] void serve_under_hard_limit(rlim_t hard, std::size_t wanted, std::size_t expect,
                                         const std::string& expect_refusal) {
  rlimit limit{hard, hard};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  std::string refusal;
  const std::size_t served = servable_probes_in_flight(wanted, &refusal);
  std::exit(served == expect && refusal == expect_refusal ? 0 : 1);
}

TEST(ProbesInFlight, ACountTheDescriptorLimitCannotServeIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(serve_under_hard_limit(300, 254, 118,
                                     "probes_in_flight 254 needs 572 open files, but this system "
                                     "allows 300; probing 118 addresses at once instead"),
              ::testing::ExitedWithCode(0), "");
  // Within the hard limit the soft one is raised and the count taken as it is.
  EXPECT_EXIT(serve_under_hard_limit(4096, 1024, 1024, ""), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace zek
