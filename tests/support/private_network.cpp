/*
 * Builds the test program's own network at most once and keeps the outcome, good or bad, in one
 * process-wide slot. Building runs as a chain of steps; the first that fails puts its reason in
 * why_not and returns with ready still false. Tests then read the stored outcome to decide whether
 * to skip.
 */
#include "tests/support/private_network.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace zek::test {

namespace {

std::optional<PrivateNetwork>& state() {
  static std::optional<PrivateNetwork> s;
  return s;
}

#if defined(__linux__)
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

PrivateNetwork build() {
  PrivateNetwork net;
  if (geteuid() != 0) {
    net.why_not = "not running as root (a network namespace needs it; the host's network is "
                  "never used instead)";
    return net;
  }
  if (!sh("command -v ip >/dev/null 2>&1")) {
    net.why_not = "the ip command (iproute2) is missing";
    return net;
  }
  // Moves only the calling thread; threads and child processes it starts later inherit the
  // namespace, including the shells that sh() runs below.
  if (unshare(CLONE_NEWNET) != 0) {
    net.why_not = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    return net;
  }
  // From here on only the new namespace is touched. A dummy adapter where the kernel has
  // the driver, else one end of a veth pair (its other end stays unaddressed).
  const bool adapter =
      sh("ip link add d0 type dummy 2>/dev/null") ||
      sh("ip link add d0 type veth peer name d1 2>/dev/null && ip link set d1 up");
  if (!adapter) {
    net.why_not = "neither a dummy nor a veth adapter could be created in the namespace";
    return net;
  }
  std::string setup = "ip link set lo up && ip addr add " + std::string(PrivateNetwork::OWN) +
                      "/29 dev d0";
  for (int n = PrivateNetwork::FIRST_DASH_HOST; n <= PrivateNetwork::LAST_DASH_HOST; ++n)
    setup += " && ip addr add " + PrivateNetwork::host(n) + "/29 dev d0";
  setup += " && ip link set d0 up";
  if (!sh(setup)) {
    net.why_not = "the namespace's adapter could not be set up";
    return net;
  }
  net.ready = true;
  return net;
}
#else
PrivateNetwork build() {
  PrivateNetwork net;
  net.why_not = "network namespaces exist on Linux only";
  return net;
}
#endif

}  // namespace

const PrivateNetwork& enter_private_network() {
  if (!state()) state() = build();
  return *state();
}

const PrivateNetwork& private_network() {
  // Storing this result is final: a later enter_private_network() would find the slot filled and
  // build nothing.
  if (!state()) {
    PrivateNetwork net;
    net.why_not = "the test program did not enter it at start-up";
    state() = net;
  }
  return *state();
}

}  // namespace zek::test
