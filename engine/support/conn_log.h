#pragma once

// The connection log: one line per connection event, written from any thread and flushed
// line by line, so the record survives a wedged dash, a hung app or a forced quit.
//
//   14:03:12.345 | 192.168.1.20    | ping.result            | ok=True type=mychron | t=AutoScanner
//
// Columns: local time (milliseconds cut, not rounded), address padded to 15, event padded
// to 22, key=value fields in the given order, and the writing thread's name. Every failure
// of the log is swallowed: logging must never break a download or a scan.
//
// Event vocabulary (A = carries an address):
//   udp.bind_ok (port); udp.bind_failed (port, error[, via]); udp.shared_port (port, why);
//   udp.socket_error (error)
//   presence.first_seen / .online / .renamed / .offline (A; name);
//   presence.round_summary (targets, tracked, online); presence.error (error); presence.disabled
//   probe.skip_active_download (A); probe.found (A; type); probe.port_open_no_stcp (A; resp_len)
//   ping.skip_active_download (A); ping.start (requested); ping.result (A; ok, type);
//   ping.done (responding, requested, missed)
//   scan.start (count, threads); scan.done (found, probed); scan.skip_busy
//   rescue.start (count, method); rescue.done (replied, recovered, method[, reason])
//   survey.adapters / .network / .rs3 / .listen / .sweep / .confirm / .bluetooth (state, text);
//   diag.written (path)
//   listing.active.set / .clear (A); listing.start (A; layout); listing.handshake_fail (A);
//   listing.live_names (A; device_name, driver); listing.error (A; error);
//   listing.done (A; sessions, elapsed, table_end); listing.retry_layout (A; first)
//   download.active.set / .clear (A); download.start (A; file, size); download.connected,
//   download.handshake_ok, download.handshake_fail (A); download.dead_window_wait (A; seconds);
//   download.cancelled, download.lost (A; got, total); download.empty (A);
//   download.source_truncated, download.corrupt (A; file, bytes); download.transfer_done (A;
//   bytes); download.error (A; err, detail)
//   device.ip_changed (A; old_ip, new_ip, name, via); device.ip_change_ambiguous (A; name,
//   count, reason); device.ip_change_error (A; error)

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zek {

// One field value in its plain text form: whole numbers in decimal, fractions with a
// decimal point (12.0), truth values as True/False, texts as they are.
class LogValue {
 public:
  LogValue(bool v) : text_(v ? "True" : "False") {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  LogValue(T v) : text_(std::to_string(v)) {}
  LogValue(double v);
  LogValue(float v) : LogValue(static_cast<double>(v)) {}
  LogValue(const char* v) : text_(v ? v : "None") {}
  LogValue(std::string_view v) : text_(v) {}
  LogValue(const std::string& v) : text_(v) {}
  LogValue(const std::filesystem::path& v);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using LogField = std::pair<std::string_view, LogValue>;
using LogFields = std::initializer_list<LogField>;

class ConnLog {
 public:
  // Creates the folder and opens "zek_conn_{YYYYmmdd_HHMMSS}.log" in it; never raises.
  explicit ConnLog(const std::filesystem::path& folder);
  virtual ~ConnLog() = default;
  ConnLog(const ConnLog&) = delete;
  ConnLog& operator=(const ConnLog&) = delete;

  virtual void event(std::string_view name, std::string_view address = {}, LogFields fields = {});

  // The log folder (absent when it could not be created) and file (absent when logging
  // failed to start).
  const std::optional<std::filesystem::path>& dir() const { return dir_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // The line of one event without its line feed; exposed for tests.
  static std::string format_line(std::string_view time, std::string_view address,
                                 std::string_view name, LogFields fields,
                                 std::string_view thread);

 protected:
  ConnLog() = default;  // a disabled log (the null log)

 private:
  std::optional<std::filesystem::path> dir_;
  std::optional<std::filesystem::path> path_;
  std::mutex mutex_;
  std::ofstream file_;
  bool enabled_ = false;
};

// The do-nothing log an engine carries until its real log exists.
class NullConnLog : public ConnLog {
 public:
  NullConnLog() = default;
  void event(std::string_view, std::string_view = {}, LogFields = {}) override {}
};

}  // namespace zek
