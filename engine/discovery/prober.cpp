/*
 * Drives many probes from one thread. Prober::run fills its free slots from the queue, polls the
 * sockets of the running steps, passes events to ready(), then has each AddressProbe advance and,
 * once done, report. TcpConversation turns socket events into ended operations: on_done hears how
 * one ended and either begins the next or calls finish. Order within a turn matters: ready() comes
 * before advance(), so data that has arrived is taken before a deadline is judged, and report()
 * comes last because it destroys the steps the poll list points to.
 */
#include "engine/discovery/prober.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "mychron/stcp.h"
#include "unigo/unigo_driver.h"

namespace zek {
namespace {

using platform::IoStatus;

constexpr std::size_t HANDSHAKE_REPLY_BYTES = 28;
constexpr std::size_t VERSION_TAIL_BYTES = 16;
constexpr std::size_t BANNER_MAX_BYTES = 64;
constexpr std::size_t HTTP_READ_BYTES = 16384;

// A cancelled sweep is noticed within this much, even while every probe waits on a silent
// address; and a probe waiting on another thread is looked at this often.
constexpr auto CANCEL_TICK = std::chrono::milliseconds(50);
constexpr auto THREAD_TICK = std::chrono::milliseconds(5);

// The mark may stand anywhere in the reply, so bytes ahead of it do no harm: 00 3C 68 matches,
// while an empty reply or a lone trailing '<' does not.
bool has_frame_start(const Bytes& reply) {
  static constexpr std::uint8_t mark[] = {'<', 'h'};
  return std::search(reply.begin(), reply.end(), std::begin(mark), std::end(mark)) != reply.end();
}

ProbeClock::time_point after(ProbeClock::time_point now, std::chrono::milliseconds limit) {
  return now + limit;
}

// The sweep's STCP probe, step by step as the blocking probe did it.
class StcpSweepProbe final : public TcpConversation {
 public:
  StcpSweepProbe(std::string ip, std::uint16_t port, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds banner, StcpFindings& findings)
      : ip_(std::move(ip)), port_(port), timeout_(timeout), banner_(banner), findings_(findings) {}

  void start(ProbeClock::time_point now) override {
    stage_ = Stage::connect;
    connect(ip_, port_, after(now, timeout_), now);
  }

 private:
  enum class Stage { connect, send, reply, drain, banner_connect, banner };

  void on_done(IoStatus status, ProbeClock::time_point now) override {
    switch (stage_) {
      case Stage::connect:
        if (status != IoStatus::ok) return finish(false);
        stage_ = Stage::send;
        return send(HANDSHAKE_PACKET(), after(now, timeout_));
      case Stage::send:
        if (status != IoStatus::ok) {
          // The connect succeeded, so the port is recorded as open with no bytes. After a failed
          // connect port_open stays unset, which is how the two cases differ.
          findings_.port_open = Bytes{};
          return finish(false);
        }
        stage_ = Stage::reply;
        return read(HANDSHAKE_REPLY_BYTES, RECV_CHUNK, after(now, timeout_));
      case Stage::reply:
        if (has_frame_start(received_)) {
          // Drain the version frame so the dash sees a complete exchange before we close.
          if (received_.size() >= HANDSHAKE_REPLY_BYTES) return finish(true);
          // A short reply gets here only when its read ended early, by deadline or by the peer.
          // With 12 bytes that hold the mark, this waits for 16 more, and the drain stage then
          // answers true however that read ends.
          stage_ = Stage::drain;
          return read(VERSION_TAIL_BYTES, RECV_CHUNK, after(now, timeout_));
        }
        // A broken exchange is kept apart from a silent or foreign one: no_stcp stays false,
        // partial bytes are not recorded, and no second connection is tried.
        if (status == IoStatus::reset || status == IoStatus::error) {
          findings_.port_open = Bytes{};
          return finish(false);
        }
        // Port open, but nothing there speaks STCP (often Race Studio 3 holding the dash).
        findings_.port_open = received_;
        findings_.no_stcp = true;
        conn_.close();
        // Some devices greet unasked: listen on a second connection without sending anything.
        stage_ = Stage::banner_connect;
        // The stage is set before connect() because a connect that fails at once calls on_done
        // from inside it. Each operation has its own limit, so with a timeout of 500 ms and a
        // banner limit of 200 ms a silent open port can take about 3 * 500 + 2 * 200 = 1900 ms.
        return connect(ip_, port_, after(now, banner_), now);
      case Stage::drain:
        return finish(true);
      case Stage::banner_connect:
        if (status != IoStatus::ok) return finish(false);
        stage_ = Stage::banner;
        return read(1, BANNER_MAX_BYTES, after(now, banner_));
      case Stage::banner:
        if (!received_.empty()) findings_.banner = received_;
        return finish(false);
    }
  }

  std::string ip_;
  std::uint16_t port_;
  std::chrono::milliseconds timeout_, banner_;
  // Held by reference and written while the probe runs, so the caller's findings must outlive this
  // step.
  StcpFindings& findings_;
  Stage stage_ = Stage::connect;
};

class StcpQuickProbe final : public TcpConversation {
 public:
  StcpQuickProbe(std::string ip, std::uint16_t port, std::chrono::milliseconds timeout)
      : ip_(std::move(ip)), port_(port), timeout_(timeout) {}

  void start(ProbeClock::time_point now) override { connect(ip_, port_, after(now, timeout_), now); }

 private:
  void on_done(IoStatus status, ProbeClock::time_point now) override {
    // The reply is judged by its bytes before the status is looked at, so a frame start counts
    // even when the read ended by timeout or close.
    if (stage_ == 2) return finish(has_frame_start(received_));
    if (status != IoStatus::ok) return finish(false);
    // The first call, after the connect, moves stage_ from 0 to 1 and sends. The second, after the
    // send, moves it to 2 and falls through to the read.
    if (stage_++ == 0) return send(HANDSHAKE_PACKET(), after(now, timeout_));
    read(HANDSHAKE_REPLY_BYTES, RECV_CHUNK, after(now, timeout_));
  }

  std::string ip_;
  std::uint16_t port_;
  std::chrono::milliseconds timeout_;
  int stage_ = 0;  // connect, send, reply
};

// The lap timer's identity request on the poller: connect, request and reply all within one
// time limit, as the HTTP client holds a small reply to it.
class HttpExchangeProbe final : public TcpConversation {
 public:
  HttpExchangeProbe(std::string ip, unigo::UnigoProbeExchange exchange, std::uint16_t port,
                    std::chrono::milliseconds timeout)
      : ip_(std::move(ip)), exchange_(std::move(exchange)), port_(port), timeout_(timeout) {}

  void start(ProbeClock::time_point now) override {
    // One deadline is fixed here and passed to all three operations. With a 2 s timeout, a connect
    // that takes 1.5 s leaves 0.5 s for the request and the reply together.
    until_ = after(now, timeout_);
    connect(ip_, port_, until_, now);
  }

 private:
  // Bytes go to the exchange and not into received_, which stays empty. The byte counts given to
  // read() therefore never end it: it ends when the exchange wants no more, the peer closes, the
  // connection fails or time runs out.
  bool take(ByteView bytes) override { return !exchange_.take(bytes); }

  void on_done(IoStatus status, ProbeClock::time_point) override {
    // The exchange gives the verdict however the read ended. It is told whether the peer closed,
    // which a timeout or a reset does not count as.
    if (stage_ == 2) return finish(exchange_.is_unigo(status == IoStatus::closed));
    if (status != IoStatus::ok) return finish(false);
    if (stage_++ == 0) {
      const std::string& request = exchange_.request();
      return send(Bytes(request.begin(), request.end()), until_);
    }
    read(1, SIZE_MAX, until_);
  }

  std::string ip_;
  unigo::UnigoProbeExchange exchange_;
  std::uint16_t port_;
  std::chrono::milliseconds timeout_;
  ProbeClock::time_point until_;
  int stage_ = 0;  // connect, request, reply
};

// A driver whose opener answers some other way than the network (a test's, a fake's) is
// asked through it, on a helper thread of its own.
class HttpOpenerProbe final : public ProbeStep {
 public:
  HttpOpenerProbe(std::shared_ptr<const unigo::UnigoDriver> driver, std::string ip, double timeout_s)
      : driver_(std::move(driver)), ip_(std::move(ip)), timeout_s_(timeout_s) {}

  void start(ProbeClock::time_point) override {
    // The lambda owns copies of all it uses, so the helper thread never touches this object's
    // members.
    auto ask = [driver = driver_, ip = ip_, t = timeout_s_] {
      try {
        return driver->probe(ip, t);
      } catch (...) {
        return false;  // a probe never raises: any failure is "no answer"
      }
    };
    try {
      answer_ = std::async(std::launch::async, ask);
    } catch (const std::system_error&) {
      // This call blocks the polling thread, and every other probe with it, until the driver
      // answers.
      answered_ = ask();  // no thread to spare: asked here
      done_ = true;
    }
  }
  void want(platform::PollItem& item) const override { item.handle = -1; }
  void ready(const platform::PollItem&, ProbeClock::time_point) override {}
  ProbeClock::time_point deadline() const override { return ProbeClock::time_point::max(); }
  void expire(ProbeClock::time_point) override {}
  void check() override {
    if (done_ || !answer_.valid()) return;
    if (answer_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    answered_ = answer_.get();
    done_ = true;
  }
  bool done() const override { return done_; }
  bool answered() const override { return answered_; }

 private:
  std::shared_ptr<const unigo::UnigoDriver> driver_;
  std::string ip_;
  double timeout_s_;
  // A future from std::async waits in its destructor for the thread to end, so dropping this step
  // while it is unanswered, as a cancelled run does, blocks until driver->probe returns.
  std::future<bool> answer_;
  bool done_ = false;
  bool answered_ = false;
};

}  // namespace

// ---- TcpConversation --------------------------------------------------------------------

void TcpConversation::connect(const std::string& ip, std::uint16_t port,
                              ProbeClock::time_point deadline, ProbeClock::time_point now) {
  const platform::IoResult started = conn_.start_connect(ip, port);
  // An immediate failure reaches on_done before this returns, and on_done may already have
  // finished the probe. Callers must have set their stage first and do nothing afterwards.
  if (!started.ok()) return on_done(started.status, now);
  op_ = Op::connect;
  deadline_ = deadline;
}

void TcpConversation::send(Bytes data, ProbeClock::time_point deadline) {
  // Nothing is written here; ready() sends the bytes once the poller reports the socket writable.
  to_send_ = std::move(data);
  sent_ = 0;
  op_ = Op::send;
  deadline_ = deadline;
}

void TcpConversation::read(std::size_t at_least, std::size_t max_bytes,
                           ProbeClock::time_point deadline) {
  // Each read starts empty, so bytes wanted from the one before must be copied out first, as the
  // sweep probe does for port_open ahead of its banner read.
  received_.clear();
  at_least_ = at_least;
  max_bytes_ = max_bytes;
  op_ = Op::read;
  deadline_ = deadline;
}

void TcpConversation::finish(bool answered) {
  conn_.close();
  op_ = Op::none;
  deadline_ = ProbeClock::time_point::max();
  answered_ = answered;
  done_ = true;
}

bool TcpConversation::take(ByteView bytes) {
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  return received_.size() >= at_least_;
}

void TcpConversation::end_op(IoStatus status, ProbeClock::time_point now) {
  // The state is cleared before on_done, not after, because on_done usually begins the next
  // operation and sets both fields again.
  op_ = Op::none;
  deadline_ = ProbeClock::time_point::max();
  on_done(status, now);
}

void TcpConversation::want(platform::PollItem& item) const {
  item.handle = op_ == Op::none ? -1 : conn_.handle();
  item.want_read = op_ == Op::read;
  item.want_write = op_ == Op::connect || op_ == Op::send;
}

void TcpConversation::ready(const platform::PollItem& item, ProbeClock::time_point now) {
  switch (op_) {
    case Op::none:
      return;
    case Op::connect: {
      if (!item.writable && !item.failed) return;
      return end_op(conn_.connect_outcome().status, now);
    }
    case Op::send: {
      while (sent_ < to_send_.size()) {
        const auto r = conn_.send_some(ByteView(to_send_.data() + sent_, to_send_.size() - sent_));
        // On a non-blocking socket this status only means that it would block. The operation stays
        // open with sent_ marking the place, and the real time limit is applied by expire().
        if (r.status == IoStatus::timeout) return;  // the system takes more later
        if (!r.ok()) return end_op(r.status, now);
        sent_ += r.bytes;
      }
      return end_op(IoStatus::ok, now);
    }
    case Op::read: {
      std::uint8_t buffer[16384];
      for (;;) {
        const std::size_t want = std::min(sizeof buffer, max_bytes_ - received_.size());
        if (want == 0) return end_op(IoStatus::ok, now);  // as much as this read takes
        const auto r = conn_.recv_some(buffer, want);
        if (r.status == IoStatus::timeout) return;  // nothing more yet
        if (!r.ok()) return end_op(r.status, now);
        const bool enough = take(ByteView(buffer, r.bytes));
        if (enough || received_.size() >= max_bytes_) return end_op(IoStatus::ok, now);
      }
    }
  }
}

ProbeClock::time_point TcpConversation::deadline() const { return deadline_; }

void TcpConversation::expire(ProbeClock::time_point now) {
  if (op_ != Op::none) end_op(IoStatus::timeout, now);
}

// ---- AddressProbe -----------------------------------------------------------------------

AddressProbe::AddressProbe(std::vector<std::unique_ptr<ProbeStep>> steps, Order order,
                           Finished finished)
    : steps_(std::move(steps)), order_(order), finished_(std::move(finished)) {}

void AddressProbe::start(ProbeClock::time_point now) {
  // Skipping leaves no steps, so report() still calls finished, with no winner, and the address
  // frees its slot like any other.
  if (skip_ && skip_()) {
    steps_.clear();
    done_ = true;
    return;
  }
  if (order_ == Order::together) {
    for (auto& step : steps_) step->start(now);
  } else {
    current_ = 0;
    start_next(now);
  }
  advance(now);
}

void AddressProbe::start_next(ProbeClock::time_point now) {
  if (current_ < steps_.size()) steps_[current_]->start(now);
}

std::vector<ProbeStep*> AddressProbe::running() {
  std::vector<ProbeStep*> out;
  if (order_ == Order::together) {
    for (auto& step : steps_)
      if (!step->done()) out.push_back(step.get());
  } else if (current_ < steps_.size() && !steps_[current_]->done()) {
    out.push_back(steps_[current_].get());
  }
  return out;
}

void AddressProbe::advance(ProbeClock::time_point now) {
  for (ProbeStep* step : running()) {
    step->check();
    // check() may just have completed the step, hence the second look at done(). Expiring may also
    // begin another operation with a fresh deadline, which is judged on a later turn.
    if (!step->done() && step->deadline() <= now) step->expire(now);
  }
  if (order_ == Order::together) {
    // All steps must be over, even if one has already answered, so a fast yes from a later step
    // cannot beat a slower yes from an earlier one.
    done_ = std::all_of(steps_.begin(), steps_.end(), [](const auto& s) { return s->done(); });
    return;
  }
  // In turn: an answer ends the address, a no starts the next probe (which may itself be
  // over at once).
  while (current_ < steps_.size() && steps_[current_]->done()) {
    if (steps_[current_]->answered()) break;
    // Several steps can pass in one call: if step 0 says no and step 1 is refused on the spot,
    // current_ goes from 0 to 2 and step 2 is left running. Past the last step, start_next does
    // nothing.
    ++current_;
    start_next(now);
  }
  done_ = current_ >= steps_.size() || steps_[current_]->done();
}

void AddressProbe::report() {
  std::optional<std::size_t> winner;
  // The lowest index wins, not the earliest answer: no, yes, yes gives 1.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i]->done() && steps_[i]->answered()) {
      winner = i;
      break;
    }
  }
  // Every connection is closed before the outcome is acted on.
  steps_.clear();
  // The callback is emptied before it is called, so a repeated report() calls nothing.
  if (finished_) std::exchange(finished_, nullptr)(winner);
}

// ---- Prober -----------------------------------------------------------------------------

Prober::Prober(std::size_t in_flight, std::function<bool()> cancelled)
    : limit_(std::max<std::size_t>(1, in_flight)), cancelled_(std::move(cancelled)) {}

void Prober::add(std::unique_ptr<AddressProbe> probe) { queue_.push_back(std::move(probe)); }

bool Prober::run() {
  std::vector<std::unique_ptr<AddressProbe>> active;
  std::size_t next = 0;
  std::vector<platform::PollItem> items;
  std::vector<ProbeStep*> owners;
  auto is_cancelled = [this] { return cancelled_ && cancelled_(); };
  for (;;) {
    if (is_cancelled()) {
      active.clear();
      queue_.clear();
      return false;
    }
    auto now = ProbeClock::now();
    while (active.size() < limit_ && next < queue_.size()) {
      auto probe = std::move(queue_[next++]);
      probe->start(now);
      active.push_back(std::move(probe));
      peak_ = std::max(peak_, active.size());
      // An address that is over at once reports here and gives its slot back, so the loop starts
      // the next one without waiting for a poll.
      if (active.back()->done()) {
        active.back()->report();
        active.pop_back();
      }
    }
    // The limit is at least 1, so no active address after the filling loop means the queue is used
    // up too.
    if (active.empty()) break;

    items.clear();
    owners.clear();
    auto wake = now + CANCEL_TICK;
    for (auto& probe : active) {
      for (ProbeStep* step : probe->running()) {
        platform::PollItem item;
        step->want(item);
        if (item.handle == -1) {
          // No socket event can wake the poll for such a step, so the wait is cut to the short
          // tick and advance() then calls its check().
          wake = std::min(wake, now + THREAD_TICK);
        } else {
          items.push_back(item);
          owners.push_back(step);
        }
        wake = std::min(wake, step->deadline());
      }
    }
    // Rounding up keeps the poll from returning just short of a deadline: 0.4 ms left waits 1 ms,
    // where 0 would spin. A deadline already past gives a wait of 0, not a negative one.
    const auto wait = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(wake - now));
    // When the poll fails, sleeping the same time keeps the loop from spinning, and deadlines
    // still pass.
    if (platform::poll_sockets(items, wait) < 0) std::this_thread::sleep_for(wait);
    now = ProbeClock::now();
    // items and owners run in parallel. The raw step pointers hold because no step is destroyed
    // between building the lists and report() below.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].readable || items[i].writable || items[i].failed) owners[i]->ready(items[i], now);

    // Finished addresses report in the order they are held, and free their slot.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < active.size(); ++i) {
      active[i]->advance(now);
      if (active[i]->done()) {
        active[i]->report();
        active[i].reset();
      } else {
        // Closes the gaps in place and keeps the order: if 1 and 3 of five finish, 0, 2 and 4 move
        // to slots 0, 1 and 2, and the resize drops the rest.
        active[kept++] = std::move(active[i]);
      }
    }
    active.resize(kept);
  }
  // Only moved-out null pointers remain. Left in place, they would be dereferenced by a second
  // run(), which starts again at index 0.
  queue_.clear();
  return true;
}

// ---- Factories --------------------------------------------------------------------------

std::unique_ptr<ProbeStep> stcp_sweep_probe(const std::string& ip, std::uint16_t port,
                                            std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds banner,
                                            StcpFindings& findings) {
  return std::make_unique<StcpSweepProbe>(ip, port, timeout, banner, findings);
}

std::unique_ptr<ProbeStep> stcp_quick_probe(const std::string& ip, std::uint16_t port,
                                            std::chrono::milliseconds timeout) {
  return std::make_unique<StcpQuickProbe>(ip, port, timeout);
}

std::unique_ptr<ProbeStep> http_identity_probe(std::shared_ptr<const unigo::UnigoDriver> driver,
                                               const std::string& ip, double timeout_s) {
  // The driver must not be null. An exchange, which comes with the port to use, selects the polled
  // probe; without one the driver's own probe is asked.
  if (auto exchange = driver->probe_exchange(ip))
    return std::make_unique<HttpExchangeProbe>(ip, std::move(exchange->first), exchange->second,
                                               platform::from_seconds(timeout_s));
  return std::make_unique<HttpOpenerProbe>(std::move(driver), ip, timeout_s);
}

std::size_t servable_probes_in_flight(std::size_t wanted, std::string* refusal) {
  // Two connections per address in flight, and room for what the process holds besides
  // (its logs, the discovery sockets, the window's files).
  constexpr std::uint64_t kReserve = 64;
  // For 200 addresses this is 2 * 200 + 64 = 464 descriptors. If the system allows 256, (256 - 64)
  // / 2 = 96 addresses are served.
  const std::uint64_t need = 2 * static_cast<std::uint64_t>(wanted) + kReserve;
  const std::uint64_t limit = platform::raise_descriptor_limit(need);
  if (limit >= need) return wanted;
  // The test comes before the subtraction because the values are unsigned: a limit below the
  // reserve would wrap round to a huge count. The result is never less than 1.
  const std::size_t servable =
      limit > kReserve + 2 ? static_cast<std::size_t>((limit - kReserve) / 2) : 1;
  if (refusal)
    *refusal = "probes_in_flight " + std::to_string(wanted) + " needs " + std::to_string(need) +
               " open files, but this system allows " + std::to_string(limit) + "; probing " +
               std::to_string(servable) + " addresses at once instead";
  return servable;
}

}  // namespace zek
