#pragma once

// Every time limit and retry pause of the engine, with the product's values.
// Tests construct a scaled copy; the product never changes these.

#include "unigo/unigo_timings.h"

namespace zek {

struct Timings {
  double socket_timeout_s = 10.0;      // connect timeout and default receive window
  double handshake_timeout_s = 5.0;    // handshake reply window
  double scan_timeout_s = 1.0;         // per-address probe timeout of a scan
  double unigo_ping_timeout_s = 3.0;   // lower bound when pinging a lap timer
  double v25_dead_window_s = 12.0;     // generation-25 dash refuses handshakes this long
  unigo::UnigoTimings unigo;           // lap-timer driver: give it to UnigoDriver
  double presence_supervise_s = 2.0;   // UDP discovery service: one supervision pass this often
  double presence_bind_retry_s = 30.0; // retry of UDP 36002 after a refusal not caused by RS3
  double udp_socket_timeout_s = 0.5;   // receive timeout of the discovery service's sockets
  double udp_sweep_window_s = 2.0;     // how long a UDP sweep listens after its last probe

  // All time limits multiplied by factor (tests use e.g. 0.01).
  Timings scaled(double factor) const {
    Timings t = *this;
    t.socket_timeout_s *= factor;
    t.handshake_timeout_s *= factor;
    t.scan_timeout_s *= factor;
    t.unigo_ping_timeout_s *= factor;
    t.v25_dead_window_s *= factor;
    t.unigo = unigo.scaled(factor);
    t.presence_supervise_s *= factor;
    t.presence_bind_retry_s *= factor;
    t.udp_socket_timeout_s *= factor;
    t.udp_sweep_window_s *= factor;
    return t;
  }
};

}  // namespace zek
