// main() of test programs that run inside their own network namespace. Listing the tests
// (as test discovery does) needs no network, so it creates none.

#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/private_network.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing) zek::test::enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
