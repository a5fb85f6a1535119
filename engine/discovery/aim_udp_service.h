#pragma once

// The one process-wide AiM discovery socket. It prefers UDP 36002 ("main" mode, which some
// older dash firmware insists on as the source port) and falls back to an ephemeral port
// ("shared" mode) while Race Studio 3 runs or another program holds 36002; a supervisor
// thread moves between the two, a receive thread records every valid reply.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/discovery/aim_udp.h"
#include "engine/discovery/discovery_socket.h"
#include "engine/support/conn_log.h"
#include "engine/support/timings.h"

namespace zek {

class DeviceRegistry;

inline constexpr double PRESENCE_SUPERVISE_S = 2.0;
inline constexpr double PRESENCE_BIND_RETRY_S = 30.0;

// Steady clock reading in seconds.
double monotonic_seconds();

// The port the discovery socket holds: 36002 itself, an ephemeral one beside the program
// that holds 36002, or none (no socket).
enum class UdpPortMode { none, main, shared };

class AimUdpService {
 public:
  using Listener = std::function<void(const std::string& address, const DiscoveryRecord& record)>;
  using AvailabilityCallback = std::function<void(bool available, const std::string& reason)>;
  using CancelCheck = std::function<bool()>;

  // Everything a caller may replace; tests inject sockets, time and Race Studio 3.
  struct Options {
    DiscoverySocketFactory socket_factory = [] { return make_discovery_socket(); };
    double bind_retry_s = PRESENCE_BIND_RETRY_S;
    std::function<double()> clock = monotonic_seconds;
    std::function<bool()> rs3_running;  // default: race_studio_running_fast
    double supervise_s = PRESENCE_SUPERVISE_S;
    double socket_timeout_s = Timings{}.udp_socket_timeout_s;
  };

  // Writes its socket events to `log` and records every reply's identity in `registry`; both
  // must outlive the service.
  AimUdpService(std::shared_ptr<ConnLog> log, DeviceRegistry& registry);
  AimUdpService(std::shared_ptr<ConnLog> log, DeviceRegistry& registry, Options options);
  ~AimUdpService();
  AimUdpService(const AimUdpService&) = delete;
  AimUdpService& operator=(const AimUdpService&) = delete;

  // Called on every change of (available, reason), on whichever thread caused it. Set it
  // before start. It must not call stop().
  AvailabilityCallback on_availability;

  // Runs on the receive thread for every valid reply, in registration order.
  void add_reply_listener(Listener listener);

  // Idempotent. The first supervision pass runs on the calling thread.
  void start();
  // Closes the socket and joins every thread.
  void stop();

  // Sends the probe to each address from the current socket; false when none is bound. A
  // reply from one of them counts as its answer for `answer_window_s` from now.
  bool probe(const std::vector<std::string>& addresses, const CancelCheck& cancelled = {},
             double answer_window_s = Timings{}.udp_sweep_window_s);
  // Probes the addresses and gathers each one's reply that arrives from now on, returning once
  // all have answered, when cancelled, or after timeout_s.
  std::map<std::string, DiscoveryRecord> collect(const std::vector<std::string>& addresses,
                                                 double timeout_s,
                                                 const CancelCheck& cancelled = {});

  // Whether the latest reply kept from the address answered a probe sent to it within that
  // probe's window (false for an address never heard).
  bool answered_probe(const std::string& address) const;

  bool started() const;
  // Absent until the first supervision pass.
  std::optional<bool> available() const;
  std::string reason() const;     // "", "shared" or "error"
  UdpPortMode port_mode() const;

  // One supervision pass (the supervisor thread runs one every period).
  void supervise_once();

 private:
  struct RecvThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::shared_ptr<DiscoverySocket> current_socket() const;
  // Sends the probe to addresses[from...], noting each as an open probe until `until`; with
  // stop_when_blocked, stops at the first address the full send buffer held back. Where it
  // stopped (the list's size when every address had its turn).
  std::size_t send_probes(DiscoverySocket& s, const std::vector<std::string>& addresses,
                          std::size_t from, double until, const CancelCheck& cancelled,
                          bool stop_when_blocked);
  std::shared_ptr<DiscoverySocket> _open(std::uint16_t port, std::string& error);
  bool _use_main();
  void _use_shared(const std::string& why);
  void _swap(std::shared_ptr<DiscoverySocket> socket, UdpPortMode mode);
  void _release();
  void _set_available(bool ok, const std::string& error, const std::string& reason);
  void _recv_loop(std::shared_ptr<DiscoverySocket> socket);
  void _record(const std::string& source, ByteView datagram);
  void supervisor_loop();

  std::shared_ptr<ConnLog> log_;
  DeviceRegistry& registry_;
  Options options_;

  mutable std::mutex state_mu_;  // socket, mode, availability, receive threads
  std::shared_ptr<DiscoverySocket> socket_;
  UdpPortMode port_mode_ = UdpPortMode::none;
  std::optional<bool> available_;
  std::string reason_;
  std::vector<RecvThread> recv_threads_;

  // Supervision state; the mutex also orders the passes with the receive thread's release.
  std::mutex supervise_mu_;
  std::optional<double> last_main_try_;
  bool refusal_logged_ = false;
  std::string shared_cause_;

  struct Reply {
    double at = 0;
    DiscoveryRecord record;
    bool answered_probe = false;
  };
  mutable std::mutex replies_mu_;
  std::condition_variable replies_cv_;
  std::map<std::string, Reply> last_reply_;
  // Address probed -> the clock reading until which a reply from it answers that probe.
  // Expired entries are dropped at the next probe, so it holds at most one round's targets.
  std::map<std::string, double> open_probes_;

  std::mutex listeners_mu_;
  std::vector<Listener> listeners_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::thread supervisor_;
};

}  // namespace zek
