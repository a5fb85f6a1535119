#pragma once

// A simulated Unipro UNIGO ONE lap timer: the unit's three HTTP endpoints on its own address,
// serving .uni session files, with the faults the driver must survive. Tests start it in
// process; zek-dashsim starts one per lap timer of a scenario.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace zek::sim {

// The pieces of a lap-timer file name: "YYMMDD_HHMM_[counter_]track_driver[_championship][_].uni".
struct UnigoNameParts {
  std::string date = "240215";  // YYMMDD
  std::string time = "1030";    // HHMM
  std::string counter;          // session counter between time and track; empty = none
  std::string track = "North Loop";
  std::string driver = "Driver One";
  std::string championship;          // empty = none
  bool trailing_underscore = false;  // the unit sometimes writes "_" right before ".uni"
};
std::string make_unigo_filename(const UnigoNameParts& parts);

// The bytes of a .uni session file: "UUni", four header bytes, then uni records (8-byte tag,
// version byte, 24-bit big-endian payload length, payload). The "RECRSMRY" lap summary holds
// one 128-byte entry per value of laps_tenths_ms (lap time in tenths of a millisecond,
// big-endian in the entry's first four bytes; 0 = an entry without a lap).
// filler_before / filler_after add that many bytes of other records around the summary, so a
// test can push the summary past a read limit or make a large file.
Bytes make_uni_file(const std::vector<std::uint32_t>& laps_tenths_ms,
                    std::size_t filler_before = 0, std::size_t filler_after = 0);

struct SimLapTimerFile {
  std::string name;
  Bytes content;
  // What the file list reports as "size"; the content's length when absent.
  std::optional<std::int64_t> listed_size;
};

// A session file named from parts, holding the given laps.
SimLapTimerFile make_lap_timer_session(const UnigoNameParts& parts,
                                       const std::vector<std::uint32_t>& laps_tenths_ms);

struct SimLapTimerFaults {
  bool unreachable = false;          // nothing listens on the HTTP port: connections are refused
  bool non_json_filelist = false;    // "/file?filelist" answers an HTML page instead of JSON
  bool non_json_info = false;        // "/info?laptimer" answers an HTML page instead of JSON
  bool no_content_length = false;    // file bodies are sent chunked, without "Content-Length"
  // File bodies stop after this many bytes and hang (connection open) until the fault is
  // cleared or the unit is stopped.
  std::optional<std::size_t> stall_after_bytes;
  std::size_t body_bytes_per_second = 0;  // 0 = full speed; else file bodies trickle at this rate
  // "/file?filelist" sends its headers and the first bytes of the list, then hangs like a
  // stalled file body.
  bool stall_filelist = false;
  int status_code = 200;                  // answer every request with this HTTP status instead
  // Hostile peers. Served in place of the unit's own JSON when not empty.
  std::string info_reply;
  std::string filelist_reply;
  // File bodies run on this many bytes past the file's content (generated as they are sent,
  // counted in Content-Length unless no_content_length).
  std::uint64_t body_overrun_bytes = 0;
  // The identity reply, the file list or the file bodies are sent one byte at a time, this
  // many ms apart.
  int info_byte_interval_ms = 0;
  int filelist_byte_interval_ms = 0;
  int body_byte_interval_ms = 0;
};

struct SimLapTimerConfig {
  std::string ip = "127.0.1.100";
  std::uint16_t http_port = 80;  // 0 picks a free port; read it back with http_port()
  std::string model_name = "unigo-one";
  std::vector<SimLapTimerFile> files;  // listed in this order
  SimLapTimerFaults faults;
};

// One request as the unit received it.
struct SimHttpRequest {
  std::string method;
  std::string target;  // path and query as sent on the request line (still percent-encoded)
  std::string path;
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::multimap<std::string, std::string> headers;
  std::string peer_ip;
};

class SimLapTimer {
 public:
  explicit SimLapTimer(SimLapTimerConfig config);
  ~SimLapTimer();  // stops
  SimLapTimer(const SimLapTimer&) = delete;
  SimLapTimer& operator=(const SimLapTimer&) = delete;

  // Binds ip:http_port and serves on background threads. False when the address cannot be
  // bound. With the unreachable fault it succeeds without listening.
  bool start();
  // Returns within milliseconds, releasing stalled and trickling bodies. Safe to call twice.
  void stop();
  bool running() const;

  const std::string& ip() const;
  std::uint16_t http_port() const;  // the bound port once started (the configured one before)
  std::string base_url() const;     // "http://{ip}:{port}"

  // Run-time changes; turning unreachable on or off closes or reopens the same port.
  void set_faults(const SimLapTimerFaults& faults);
  SimLapTimerFaults faults() const;
  void set_files(std::vector<SimLapTimerFile> files);
  void add_file(SimLapTimerFile file);
  std::vector<SimLapTimerFile> files() const;

  std::vector<SimHttpRequest> requests() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zek::sim
