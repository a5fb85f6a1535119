#pragma once

// Probes of many addresses at once on one thread. Each probe is a short conversation on one
// non-blocking connection at a time (connect, send, read); the Prober waits for whichever of
// them can move on, and gives each its own time limits. An address is one AddressProbe of a
// probe per family, asked all at once (the sweep) or one after the other (the quick ping).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/poller.h"

namespace zek {

using ProbeClock = std::chrono::steady_clock;

// One probe of one address.
class ProbeStep {
 public:
  virtual ~ProbeStep() = default;
  // Starts it; a probe may be over at once (a connect refused on the spot).
  virtual void start(ProbeClock::time_point now) = 0;
  // What its connection waits for now (handle -1 when it waits on no socket).
  virtual void want(platform::PollItem& item) const = 0;
  // Its connection can move on; `item` as the wait left it.
  virtual void ready(const platform::PollItem& item, ProbeClock::time_point now) = 0;
  // When it stops waiting: expire() is called then. max() for a probe without a limit of its
  // own.
  virtual ProbeClock::time_point deadline() const = 0;
  virtual void expire(ProbeClock::time_point now) = 0;
  // For a probe that waits on no socket: asked on every turn whether it is over.
  virtual void check() {}
  virtual bool done() const = 0;
  // Its answer once done: a device of the family it asks for is there.
  virtual bool answered() const = 0;
};

// The probes of one address and what to do with the answer.
class AddressProbe {
 public:
  enum class Order {
    together,  // all at once; the first in order that answered wins
    in_turn,   // each after the one before it said no
  };
  // `finished` gets the index of the probe that answered, or nothing.
  using Finished = std::function<void(std::optional<std::size_t> answered)>;
  AddressProbe(std::vector<std::unique_ptr<ProbeStep>> steps, Order order, Finished finished);

  // Asked when the address's turn comes: true finishes it unprobed (an address that became
  // busy while it waited in the queue).
  void skip_if(std::function<bool()> skip) { skip_ = std::move(skip); }

  void start(ProbeClock::time_point now);
  // The probes that run now.
  std::vector<ProbeStep*> running();
  // After a turn of waiting: expires what ran out of time and moves an in-turn address on.
  void advance(ProbeClock::time_point now);
  bool done() const { return done_; }
  // Calls `finished` with the outcome; once, after done().
  void report();

 private:
  void start_next(ProbeClock::time_point now);

  std::vector<std::unique_ptr<ProbeStep>> steps_;
  Order order_;
  Finished finished_;
  std::function<bool()> skip_;
  std::size_t current_ = 0;  // in turn: the probe running now
  bool done_ = false;
};

// Runs queued addresses with at most `in_flight` of them started and not yet finished.
class Prober {
 public:
  Prober(std::size_t in_flight, std::function<bool()> cancelled);

  // Queues one address; addresses start in the order they were added.
  void add(std::unique_ptr<AddressProbe> probe);
  // Runs until every queued address is finished (their `finished` called on this thread, in
  // the order they finish), or until `cancelled` says so: then the addresses not finished
  // are dropped with every connection they hold, and run() answers false.
  bool run();
  // The most addresses that were in flight at one time.
  std::size_t peak_in_flight() const { return peak_; }

 private:
  std::size_t limit_;
  std::function<bool()> cancelled_;
  std::vector<std::unique_ptr<AddressProbe>> queue_;
  std::size_t peak_ = 0;
};

// ---- The probes --------------------------------------------------------------------------

// A conversation on one non-blocking connection: each operation (connect, send, read) has
// its own deadline and ends by calling on_done with how it ended (ok, or the failure;
// timeout when its deadline passed).
class TcpConversation : public ProbeStep {
 public:
  void want(platform::PollItem& item) const override;
  void ready(const platform::PollItem& item, ProbeClock::time_point now) override;
  ProbeClock::time_point deadline() const override;
  void expire(ProbeClock::time_point now) override;
  bool done() const override { return done_; }
  bool answered() const override { return answered_; }

 protected:
  void connect(const std::string& ip, std::uint16_t port, ProbeClock::time_point deadline,
               ProbeClock::time_point now);
  void send(Bytes data, ProbeClock::time_point deadline);
  // Reads until `at_least` bytes of this read are in (at most `max_bytes`), the peer ends or
  // the deadline passes; the bytes are in received_.
  void read(std::size_t at_least, std::size_t max_bytes, ProbeClock::time_point deadline);
  void finish(bool answered);
  // Takes bytes a read brought; true when the read has what it waits for.
  virtual bool take(ByteView bytes);
  virtual void on_done(platform::IoStatus status, ProbeClock::time_point now) = 0;

  Bytes received_;
  platform::PolledTcp conn_;

 private:
  void end_op(platform::IoStatus status, ProbeClock::time_point now);

  enum class Op { none, connect, send, read };
  Op op_ = Op::none;
  ProbeClock::time_point deadline_ = ProbeClock::time_point::max();
  Bytes to_send_;
  std::size_t sent_ = 0;
  std::size_t at_least_ = 0;
  std::size_t max_bytes_ = 0;
  bool done_ = false;
  bool answered_ = false;
};

// What the sweep's STCP probe learned of an address that did not answer the handshake.
struct StcpFindings {
  // It took the connection but did not answer with a frame: what it sent (empty when the
  // exchange broke).
  std::optional<Bytes> port_open;
  // It stayed connected and sent something other than a frame, or nothing (rather than the
  // exchange breaking).
  bool no_stcp = false;
  // What it sent unasked on a second connection, at most 64 bytes.
  std::optional<Bytes> banner;
};

// The sweep's STCP probe: connect, send the handshake, read for the reply, each within
// `timeout`; a reply with a frame start is a dash (the version frame is drained before the
// connection closes). An open port without STCP gets a second, silent connection that listens
// for a banner within `banner`.
std::unique_ptr<ProbeStep> stcp_sweep_probe(const std::string& ip, std::uint16_t port,
                                            std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds banner,
                                            StcpFindings& findings);
// The quick ping's STCP check: connect, handshake, reply, each within `timeout`; records
// nothing.
std::unique_ptr<ProbeStep> stcp_quick_probe(const std::string& ip, std::uint16_t port,
                                            std::chrono::milliseconds timeout);

}  // namespace zek

namespace zek::unigo {
class UnigoDriver;
}

namespace zek {

// The lap timer's identity probe within `timeout_s`, all of it: on the poller when the driver
// reaches units over the network, else through the driver's own opener on a helper thread.
std::unique_ptr<ProbeStep> http_identity_probe(std::shared_ptr<const unigo::UnigoDriver> driver,
                                               const std::string& ip, double timeout_s);

// How many addresses a sweep may keep in flight: `wanted`, unless this process cannot hold
// two connections for each (after raising its descriptor limit as far as it may). Then the
// most it can serve, and `refusal` says why `wanted` was not taken.
std::size_t servable_probes_in_flight(std::size_t wanted, std::string* refusal);

}  // namespace zek
