/*
 * Checks how a subnet becomes an ordered list of addresses to scan, with at most 1022 of them in
 * the cases here. The planner works in blocks of 256 addresses: the block of the own address comes
 * first, then blocks holding cached addresses, then the rest in ascending order. What does not fit
 * is reported in a note with a count and a range. The other tests cover narrowing a list to owned
 * addresses, listing the lowest hosts and sizing the worker pool.
 */
#include "engine/discovery/scan_plan.h"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace zek {
namespace {

using Strings = std::vector<std::string>;

TEST(FilterToOwned, KeepsInputOrderAndPassesEverythingWithoutOwnedList) {
  const Strings in = {"10.0.0.9", "10.0.0.2", "10.0.0.5"};
  EXPECT_EQ(filter_to_owned(in, std::nullopt), in);
  // An empty owned list means no filter, just like no list, and not that nothing is owned.
  EXPECT_EQ(filter_to_owned(in, Strings{}), in);
  EXPECT_EQ(filter_to_owned(in, Strings{"10.0.0.5", "10.0.0.9", "10.0.0.77"}),
            (Strings{"10.0.0.9", "10.0.0.5"}));
}

// One call of the planner and its expected outcome. An empty note means that no address was cut
// off.
struct PlanCase {
  const char* name;
  const char* subnet;
  std::optional<std::string> own;
  Strings cached;
  std::size_t size;
  const char* first;
  const char* last;
  std::optional<std::string> note;
};

class PlanScanIps : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanScanIps, OrdersBlocksAndCutsAtBudget) {
  const PlanCase& c = GetParam();
  auto [plan, note] = plan_scan_ips(c.subnet, c.own, c.cached);
  // This must stop the test on a mismatch, because front() and back() are undefined on an empty
  // plan.
  ASSERT_EQ(plan.size(), c.size);
  EXPECT_EQ(plan.front(), c.first);
  EXPECT_EQ(plan.back(), c.last);
  EXPECT_EQ(note, c.note);
  // every address appears once
  EXPECT_EQ(std::set<std::string>(plan.begin(), plan.end()).size(), plan.size());
}

// The UTF-8 bytes of the en dash. It is a std::string so that the literals around it can be joined
// with +.
const std::string kDash = "\xE2\x80\x93";

// Worked numbers for slash21_own: a /21 has 2046 hosts. Block 10.0.5 gives 256, block 10.0.0 gives
// 255 because .0 is the network address, block 10.0.1 gives 256, and the remaining 255 end at
// 10.0.2.254. That leaves 1024, and the range in the note spans 10.0.5 although that block is
// planned.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanScanIps,
    ::testing::Values(
        // A /24 is swept in plain order whatever the own and cached addresses.
        PlanCase{"slash24", "192.168.1.0/24", "192.168.1.77", {"192.168.1.200"}, 254,
                 "192.168.1.1", "192.168.1.254", std::nullopt},
        PlanCase{"host_bits_ignored", "192.168.1.77/24", std::nullopt, {}, 254, "192.168.1.1",
                 "192.168.1.254", std::nullopt},
        PlanCase{"slash31", "10.1.1.4/31", std::nullopt, {}, 2, "10.1.1.4", "10.1.1.5",
                 std::nullopt},
        PlanCase{"slash32", "10.1.1.4/32", std::nullopt, {}, 1, "10.1.1.4", "10.1.1.4",
                 std::nullopt},
        // Own block, then cached blocks, then the rest; exactly the budget.
        PlanCase{"slash22_own_cached", "10.0.0.0/22", "10.0.2.7", {"10.0.1.40"}, 1022,
                 "10.0.2.0", "10.0.3.254", std::nullopt},
        PlanCase{"slash21_plain", "10.0.0.0/21", std::nullopt, {}, 1022, "10.0.0.1",
                 "10.0.3.254",
                 "1024 addresses not scanned (10.0.3.255" + kDash +
                     "10.0.7.254); add device IPs to known_ips or setup to include them"},
        // The note's range is only the lowest and highest address cut off.
        PlanCase{"slash21_own", "10.0.0.0/21", "10.0.5.3", {}, 1022, "10.0.5.0", "10.0.2.254",
                 "1024 addresses not scanned (10.0.2.255" + kDash +
                     "10.0.7.254); add device IPs to known_ips or setup to include them"},
        // Addresses outside the subnet do not move any block.
        PlanCase{"outside_ignored", "10.0.0.0/22", "192.168.0.5", {"172.16.0.1"}, 1022,
                 "10.0.0.1", "10.0.3.254", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PlanScanIpsBlocks, Slash22BlockOrderAndInnerEdgesAreHosts) {
  auto [plan, note] = plan_scan_ips("10.0.0.0/22", "10.0.2.7", {"10.0.1.40", "10.0.2.9"});
  ASSERT_EQ(plan.size(), 1022u);
  EXPECT_FALSE(note);
  // Blocks of 256, 256, 255 and 255 hosts in the order own, cached, rest ascending.
  EXPECT_EQ(plan[0], "10.0.2.0");
  EXPECT_EQ(plan[255], "10.0.2.255");
  EXPECT_EQ(plan[256], "10.0.1.0");
  EXPECT_EQ(plan[511], "10.0.1.255");
  EXPECT_EQ(plan[512], "10.0.0.1");
  EXPECT_EQ(plan[766], "10.0.0.255");
  EXPECT_EQ(plan[767], "10.0.3.0");
}

TEST(PlanScanIpsBlocks, HugeSubnetIsCutWithoutListingEverything) {
  auto [plan, note] = plan_scan_ips("10.0.0.0/8", std::nullopt, {});
  EXPECT_EQ(plan.size(), 1022u);
  ASSERT_TRUE(note);
  // The first word of the note is the count: 16777216 - 2 - 1022 = 16776192.
  EXPECT_EQ(note->substr(0, note->find(' ')), std::to_string((1u << 24) - 2 - 1022));
}

TEST(PlanScanIpsBlocks, WholeAddressSpaceStaysCheap) {
  // A configured "0.0.0.0/0" must not walk or hold 2^24 blocks.
  auto [plan, note] = plan_scan_ips("0.0.0.0/0", "192.168.5.9", {});
  ASSERT_EQ(plan.size(), 1022u);
  EXPECT_EQ(plan.front(), "192.168.5.0");
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("(0.0.2.255\xE2\x80\x93" "255.255.255.254)"), std::string::npos) << *note;
}

TEST(PlanScanIpsBlocks, InvalidSubnetThrows) {
  for (const char* bad : {"", "auto", "10.0.0.0", "10.0.0.0/33", "300.1.1.1/24", "10.0.0/24"})
    EXPECT_THROW(plan_scan_ips(bad, std::nullopt, {}), std::invalid_argument) << bad;
}

TEST(SubnetHosts, LowestHostsOnlyAndWorkerScaling) {
  const auto hosts = subnet_hosts("10.0.0.0/22", 254);
  ASSERT_EQ(hosts.size(), 254u);
  EXPECT_EQ(hosts.front(), "10.0.0.1");
  EXPECT_EQ(hosts.back(), "10.0.0.254");

  struct W { int threads; std::size_t n; int expect; };
  // The expected counts grow by the thread number for each started group of 254 addresses: 1022
  // needs five groups, so 5 * 50 = 250. Results stay within 1 and 256, which caps 6 * 50 = 300 and
  // lifts 0 to 1.
  for (const W& w : {W{50, 254, 50}, W{50, 255, 100}, W{50, 1022, 250}, W{50, 1300, 256},
                     W{300, 10, 256}, W{0, 10, 1}})
    EXPECT_EQ(scan_worker_count(w.threads, w.n), w.expect) << w.threads << " " << w.n;
}

}  // namespace
}  // namespace zek
