#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "sim/session_data.h"
#include "sim/wire.h"

namespace zek::sim {

using Millis = std::chrono::milliseconds;

// The seven editable settings of a dash, keyed by their wire names, in wire order.
inline constexpr std::array<const char*, 7> kSettingKeys{
    "device", "pilota", "veicolo", "campionato", "venue_type", "desired_racem", "vehicle_type"};
using Settings = std::map<std::string, std::string>;

enum class InfoLayout { legacy, rs3 };

// Every misbehaviour a dash can be told to show. All off by default.
struct DashFaults {
  bool no_handshake_reply = false;  // reads the handshake and never answers
  bool silent = false;              // port open, nothing speaks (after the optional banner)
  std::string banner;               // with silent: unsolicited bytes sent on connect
  // This device-info layout gets an echo only, and so does the listing that follows.
  std::optional<InfoLayout> echo_only_layout;
  // Counted in file bytes put into data frames during one conversation.
  std::optional<std::uint64_t> drop_after_bytes;   // then the connection is closed
  std::optional<std::uint64_t> stall_after_bytes;  // then nothing more is sent
  std::optional<int> empty_chunk_at;               // this data frame (0 = first) has no bytes
  std::uint64_t bytes_per_second = 0;              // 0 = as fast as loopback goes
  Millis latency_per_frame{0};                     // pause before every frame the dash sends
  std::optional<std::uint32_t> data_length_lie;     // length field of every data frame
  std::optional<std::uint32_t> listing_length_lie;  // length field of the listing frame
  bool non_ascii_names = false;     // device and driver names with letters outside ASCII
  bool hostile_file_names = false;  // extra listed sessions with path-like and reserved names
  bool no_udp_answer = false;
  // A forger: sends this dash's discovery reply unasked to this address (UDP 36002), every
  // 50 ms, whoever probes.
  std::string udp_unsolicited_to;
  // Hostile peers. The first data frame announces this many payload bytes and streams them
  // all (the chunk, then filler), as a peer trying to make the client buffer gigabytes.
  std::optional<std::uint64_t> huge_data_frame;
  // Every byte of every data frame goes out alone, this long after the one before (a peer
  // that keeps a transfer alive without ever finishing a frame).
  Millis drip_interval{0};
  // Reads the edit frame and hangs up at once: no reply, the edit not kept.
  bool hang_up_on_edit = false;
  // Answers edits as usual but keeps its old settings (an edit that silently does nothing).
  bool ignore_edits = false;
  // Echoes a format request, then hangs up without erasing or sending the completion.
  bool format_keeps_sessions = false;
  // A second connection while one runs is left hanging; with this on (the real dash's
  // behaviour) it also wedges the dash until power_cycle().
  bool wedge_on_second_connection = true;
};

struct DashConfig {
  std::string address;  // empty: the dash picks a free loopback address itself
  std::uint16_t port = wire::kDashPort;
  std::uint16_t udp_port = wire::kDiscoveryPort;
  bool udp = true;  // listen for discovery probes at all
  std::uint8_t generation = 9;
  Millis dead_window{12000};              // generation 25: handshakes fail this long after a
                                          // conversation ends
  std::optional<Millis> handshake_split;  // reply as 12 + 16 bytes with this pause between
  Settings settings{{"device", "Kart 1"}, {"pilota", "Driver 1"}};
  bool blob_in_info = true;         // the settings envelope after the device-info reply
  bool blob_in_listing_ack = false;  // ... and/or after the listing acknowledgement
  std::string model = "MC6";  // identity "AiM-{model}-{serial}"; neither may contain '-'
  std::string serial;         // empty: derived from the first address
  std::optional<std::array<std::uint8_t, 6>> mac;  // empty: derived from the first address
  std::vector<SessionSpec> sessions;               // listing order: newest first
  int first_session_number = 1;  // unnamed sessions are called a_0001.xrz, a_0002.xrz ...
  Millis format_duration{100};   // time between the format echo and its completion frame
  DashFaults faults;
};

// What the dash saw, for assertions.
struct ReceivedFrame {
  int connection = 0;  // 1-based count of accepted connections
  wire::RequestKind kind = wire::RequestKind::unknown;
  Bytes bytes;  // the whole frame as received
};

struct DashRecord {
  std::vector<ReceivedFrame> frames;             // in arrival order, all connections
  std::vector<std::uint32_t> acks;               // acknowledged offsets, in order
  std::vector<std::string> download_requests;    // paths as requested
  std::vector<Settings> metadata_written;        // accepted edits
  int edits_dropped = 0;                         // edit without (matching) prep
  int format_requests = 0;
  int formats_done = 0;
  int connections = 0;       // accepted
  int open_connections = 0;  // right now
  int max_simultaneous = 0;
  int handshakes_answered = 0;
  int handshakes_unanswered = 0;
  int conversations_ended = 0;
  int udp_probes = 0;
  int udp_replies = 0;
  std::vector<wire::RequestKind> kinds() const;
};

struct StartResult {
  bool ok = false;
  std::string error;
  explicit operator bool() const { return ok; }
};

// One simulated MyChron dash on its own address: STCP on TCP 2000, the discovery reply
// on UDP 36002. Threads: one acceptor, one UDP responder, one per open connection; stop()
// joins them all.
class SimDash {
 public:
  explicit SimDash(DashConfig config);
  ~SimDash();
  SimDash(const SimDash&) = delete;
  SimDash& operator=(const SimDash&) = delete;

  StartResult start();
  void stop();
  bool running() const;

  // The dash "moves" to another address, keeping its MAC, names and sessions.
  StartResult move_to(const std::string& address);
  // Drops every connection and clears the wedge and the dead window.
  void power_cycle();

  std::string address() const;
  std::uint16_t port() const;
  std::string identity() const;  // "AiM-{model}-{serial}"
  std::array<std::uint8_t, 6> mac() const;
  bool wedged() const;

  DashFaults faults() const;
  void set_faults(const DashFaults& faults);
  Settings settings() const;
  void set_settings(const Settings& settings);

  // Records a new session with the dash's current settings (its empty fields are filled
  // from them; an empty name gets the next number). Returns the file name.
  std::string record_session(SessionSpec spec);
  // The listing as it stands, newest first (without the hostile-name extras).
  std::vector<std::shared_ptr<const SessionData>> sessions() const;
  std::shared_ptr<const SessionData> session(const std::string& name) const;

  DashRecord record() const;
  void clear_record();
  // Waits until the predicate holds for the record (checked at every change).
  bool wait_until(const std::function<bool(const DashRecord&)>& predicate, Millis timeout) const;

  // The 236-byte discovery reply this dash sends right now.
  Bytes discovery_reply() const;
  // The listing CSV this dash sends right now.
  std::string listing_csv() const;

 private:
  friend class Conversation;
  StartResult bind_locked();
  void accept_loop();
  void udp_loop();
  void serve(platform::TcpStream stream, int id);
  void hang(platform::TcpStream& stream, std::uint64_t epoch);
  void reap_finished();
  void poke_threads();
  // Sleeps unless the dash stops or is power-cycled past `epoch`; false when it did.
  bool pause(Millis duration, std::uint64_t epoch) const;
  bool alive(std::uint64_t epoch) const;

  std::shared_ptr<const SessionData> find_for_download(const wire::RequestedPath& path) const;
  std::vector<std::shared_ptr<const SessionData>> listed_locked() const;
  Settings shown_settings_locked() const;
  std::string identity_locked() const;
  std::string listing_csv_locked(const std::vector<std::shared_ptr<const SessionData>>& listed) const;
  void fill_locked(SessionSpec& spec);
  void erase_sessions();
  void apply_edit(const Settings& values);
  void note(const std::function<void(DashRecord&)>& change);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  DashConfig config_;
  std::vector<std::shared_ptr<const SessionData>> sessions_;  // newest first
  mutable std::map<std::string, std::shared_ptr<const SessionData>> extras_;
  int next_number_ = 1;
  DashRecord record_;

  bool running_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> epoch_{0};
  bool wedged_ = false;
  bool active_ = false;
  const platform::TcpStream* active_stream_ = nullptr;  // the running conversation's line
  std::chrono::steady_clock::time_point dead_until_{};

  std::optional<platform::TcpListener> listener_;
  std::optional<platform::UdpSocket> udp_;
  std::thread acceptor_;
  std::thread udp_thread_;
  std::map<int, std::thread> connections_;
  std::vector<int> finished_;
};

}  // namespace zek::sim
