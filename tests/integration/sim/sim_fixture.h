/*
 * Shared ground for the simulator tests: zlib and text helpers, and a fixture that runs simulated
 * dashes. A test takes base_config, changes what it needs and passes it to start, which adds a
 * dash to sim_ or throws with the reason. GoogleTest builds a new fixture for each test, so no
 * dash carries over.
 */
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "sim/simulator.h"
#include "tests/integration/sim/raw_client.h"

namespace zek::simtest {

// Inflates a whole zlib stream; `status` gets Z_STREAM_END for a complete stream,
// Z_BUF_ERROR for one that stops early, Z_DATA_ERROR for damage.
inline Bytes inflate_all(const Bytes& in, int* status) {
  z_stream z{};
  inflateInit(&z);
  Bytes out;
  std::uint8_t buf[65536];
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Input gone and output space left over means nothing is pending. A full buffer goes round
    // again, since inflate may still hold output.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  *status = rc;
  return out;
}

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

class SimTest : public ::testing::Test {
 protected:
  static sim::DashConfig base_config(int sessions = 3, std::uint64_t size = 4000) {
    sim::DashConfig c;
    c.settings = {{"device", "Kart A"}, {"pilota", "Ann"}, {"venue_type", "Practice"}};
    c.sessions = sim::make_sessions(sessions, size);
    c.dead_window = 300ms;
    return c;
  }
  sim::SimDash& start(sim::DashConfig c) {
    std::string error;
    sim::SimDash* d = sim_.add_dash(std::move(c), &error);
    if (!d) throw std::runtime_error(error);
    return *d;
  }
  sim::SimDash& start() { return start(base_config()); }

  sim::Simulator sim_;
};

}  // namespace zek::simtest
