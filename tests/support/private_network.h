#pragma once

// A network of the test program's own, so the real network survey can meet simulated dashes
// without ever touching the host's network: a fresh network namespace whose one adapter,
// "d0", holds 10.77.0.1/29 and a few more addresses of that subnet for the simulated dashes
// to bind. Loopback would not do: the adapter rules drop it, as they should.
//
// It needs Linux and root (CI runs as root); elsewhere the tests that need it skip and say
// why. Enter it from main() before any thread starts: every thread and child process started
// afterwards lives inside it.

#include <string>

#include <gtest/gtest.h>

namespace zek::test {

struct PrivateNetwork {
  static constexpr const char* SUBNET = "10.77.0.0/29";
  static constexpr const char* OWN = "10.77.0.1";  // the laptop's own address
  static constexpr int FIRST_DASH_HOST = 2;        // .2 to .5 are free for dashes
  static constexpr int LAST_DASH_HOST = 5;

  bool ready = false;
  std::string why_not;  // when not ready

  static std::string host(int n) { return "10.77.0." + std::to_string(n); }
};

// Creates and enters the namespace once; later calls answer what the first one did.
const PrivateNetwork& enter_private_network();
const PrivateNetwork& private_network();

}  // namespace zek::test

// First line of a test that needs the private network.
#define ZEK_NEEDS_PRIVATE_NETWORK()                                                     \
  do {                                                                                  \
    if (!::zek::test::private_network().ready)                                          \
      GTEST_SKIP() << "needs a private network namespace: "                             \
                   << ::zek::test::private_network().why_not;                           \
  } while (0)
