// MychronDownloader: the listing conversation with a dash (handshake, device info, listing
// request, acknowledgement, table), its layout fallback, and the older long-window variant.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fmt/format.h>

#include "engine/mychron_downloader.h"
#include "engine/protocol/listing_parse.h"
#include "engine/protocol/stcp.h"
#include "engine/protocol/transfer_io.h"
#include "engine/support/console.h"

namespace zek {
namespace {

// Windows of one exchange; the two entry points differ only in these.
struct ListingWindows {
  // All in seconds. Both callers fill this struct by position, so a field added or moved here must
  // be matched in each initialiser. connect_s also bounds every send of the exchange.
  double connect_s, handshake_s, info_s, ack_s, header_s, table_s, fallback_s;
  double grace_s;  // after a complete table frame, for the bytes asked beyond it
};

// What one exchange brought back. A refused handshake arrives here with handshake_ok false, while
// a connection or send that fails comes back as a Failure, so callers have to test both.
struct RawListing {
  bool handshake_ok = false;
  std::optional<int> generation;
  Bytes info_reply;
  Bytes listing_ack;
  Bytes response;
  // When this is set, response is still empty, because the exchange stops before reading the
  // table. Callers therefore test this field before they test for an empty response.
  std::optional<std::uint64_t> oversized;  // the table frame announced this many bytes
  // What ended the read of a framed table: "complete" (every byte asked for), "grace" (the
  // frame was in and nothing more came within the grace), "window" (the frame was still short
  // when the table window ran out) or "closed" (the dash ended the stream); "-" if unframed.
  const char* table_end = "-";
};

// Steps 2 to 8 of a listing: one connection, closed when this returns.
Result<RawListing> exchange(const std::string& ip, bool legacy, const ListingWindows& w) {
  RawListing raw;
  Result<platform::TcpStream> connected = connect_dash(ip, w.connect_s);
  if (!connected) return connected.failure();
  platform::TcpStream& sock = connected.value();
  std::vector<std::optional<int>> generation;
  // Returning raw with handshake_ok still false lets a caller tell a refusal from a socket failure
  // and, for a generation-25 dash, wait and try again.
  if (!do_handshake(sock, w.handshake_s, &generation)) return raw;
  raw.handshake_ok = true;
  if (!generation.empty()) raw.generation = generation.front();

  if (auto sent = send_all(sock, build_device_info_request(legacy), w.connect_s); !sent)
    return sent.failure();
  // This reply and the acknowledgement below are kept because the dash's settings text, with its
  // current names, may come in either.
  raw.info_reply = recv_all(sock, 84, w.info_s);
  if (auto sent = send_all(sock, FILE_LISTING_PACKET(), w.connect_s); !sent) return sent.failure();
  raw.listing_ack = recv_all(sock, 168, w.ack_s);
  if (auto sent = send_all(sock, build_ack_packet(0), w.connect_s); !sent) return sent.failure();

  // Only the header is read at first, since the length it announces decides how much more to ask
  // for and which windows apply.
  Bytes response = recv_all(sock, FRAME_HEADER_SIZE, w.header_s);
  if (response.size() >= FRAME_HEADER_SIZE && response[0] == HEADER_MAGIC[0] &&
      response[1] == HEADER_MAGIC[1]) {
    // Asks for 12 bytes more than the frame holds, so a dash that sends a little past the
    // announced frame is still read whole. Most dashes send exactly one frame and keep the
    // connection open, so once the announced frame is in, only a short grace is given for
    // those further bytes instead of the whole window; a frame still short waits the window.
    const std::uint32_t announced = read_u32le(&response[6]);
    // The announced length is widened to 64 bits before the sums, so a value near the 32-bit
    // maximum cannot wrap round to a small target and slip under the limit below.
    const std::uint64_t frame_end =
        FRAME_HEADER_SIZE + std::uint64_t{announced} + FRAME_FOOTER_SIZE;
    const std::uint64_t want = FRAME_HEADER_SIZE + std::uint64_t{announced} + 20;
    // The limit is tested on the whole amount to be read, not on the announced length alone: a
    // dash announcing exactly the limit is refused too, because header and extra bytes push the
    // sum over it. No table byte has been read or stored at this point.
    if (want > MAX_LISTING_REPLY_BYTES) {
      raw.oversized = announced;
      return raw;
    }
    // One deadline covers the whole table. It is not restarted for each chunk, so a dash that
    // sends a few bytes at a time cannot stretch the read.
    const auto deadline = platform::Clock::now() + platform::from_seconds(w.table_s);
    // Appends chunks to response until it holds target bytes. A chunk may run past the target, as
    // up to a full buffer is taken each time, so callers look at response.size() afterwards and do
    // not assume an exact length.
    auto read_to = [&](std::uint64_t target, platform::Deadline until) {
      std::uint8_t buffer[RECV_CHUNK];
      while (response.size() < target && platform::Clock::now() < until) {
        const auto r = sock.recv_until(buffer, sizeof buffer, until);
        if (r.bytes == 0) return false;  // end of stream, timeout or reset
        response.insert(response.end(), buffer, buffer + r.bytes);
      }
      return response.size() >= target;
    };
    // Names the reason a read stopped. The clock is checked besides the socket status, because the
    // loop in read_to can also leave on the deadline after a successful read, when the last status
    // is no timeout.
    auto end_of = [&](platform::Deadline until, const char* timed_out) {
      if (response.size() >= want) return "complete";
      return sock.last_status() == platform::IoStatus::timeout || platform::Clock::now() >= until
                 ? timed_out
                 : "closed";
    };
    // Stands when the first read already overshot the frame by all the bytes wanted; neither
    // branch below then runs.
    raw.table_end = "complete";
    if (!read_to(frame_end, deadline)) {
      raw.table_end = end_of(deadline, "window");
    } else if (response.size() < want) {
      // The grace never outlasts the table deadline. With a 10 s window and a 1 s grace, a frame
      // complete at 9.5 s gets only 0.5 s more; grace then equals deadline, and the end is
      // reported as "window" instead of "grace".
      const auto grace = std::min(deadline, platform::Clock::now() + platform::from_seconds(w.grace_s));
      const std::size_t before = response.size();
      // Waits for a single further byte. If none comes, the read ends with the grace; if one does,
      // the dash is still sending, and the rest may use what remains of the table window.
      read_to(before + 1, grace);
      raw.table_end = end_of(grace, grace < deadline ? "grace" : "window");
      if (response.size() > before) {
        read_to(want, deadline);
        raw.table_end = end_of(deadline, "window");
      }
    }
  } else {
    // The reply is short or does not start with the frame magic. The bytes already taken as a
    // header are the start of the text, so the rest is appended to them and table_end stays "-".
    Bytes more = recv_all(sock, 8192, w.fallback_s);
    response.insert(response.end(), more.begin(), more.end());
  }
  // Only an error status on the last read fails the exchange. After a timeout or an end of stream,
  // whatever arrived is handed on, and the caller judges whether it holds a table.
  if (sock.last_status() == platform::IoStatus::error)
    return Failure{FailureKind::os,
                   socket_failure(sock.last_status(), sock.last_error_code()).message};
  raw.response = std::move(response);
  return raw;
}

// One decimal is kept, so 2.34 seconds is logged as "2.3s". The steady clock keeps the figure
// right when the system time is changed during a listing.
std::string elapsed_text(std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", s);
  return buf;
}

std::string oversized_text(std::uint64_t announced) {
  return fmt::format("listing reply too large: the dash announced {} bytes (limit {})", announced,
                     MAX_LISTING_REPLY_BYTES);
}

}  // namespace

// A handshake that told no generation leaves the registry's earlier value in place, which
// _read_dash_names relies on when a later handshake is refused.
void MychronDownloader::_note_stcp_version(const std::string& ip, std::optional<int> generation) {
  if (generation) registry_.set_stcp_version(ip, *generation);
}

// Runs a full listing exchange for each layout tried, but uses only the info reply and the
// acknowledgement, and returns the device name first and the driver name second. Failures end it
// at once; only a reply without settings text leads to the other layout.
Result<std::pair<std::string, std::string>> MychronDownloader::_read_dash_names(
    const std::string& ip) {
  const Timings& t = timings_;
  const ListingWindows windows{t.listing_connect_timeout_s, t.listing_handshake_timeout_s,
                               t.listing_reply_window_s,    t.listing_reply_window_s,
                               t.listing_reply_window_s,    t.listing_table_window_s,
                               t.listing_table_window_s,    t.listing_table_grace_s};
  // Shared by both layouts, so the pause below happens at most once per call.
  bool waited = false;
  // Some dashes answer one device-info layout with an echo only: then the other one.
  for (const bool legacy : {DEVICE_INFO_LEGACY_FIRST, !DEVICE_INFO_LEGACY_FIRST}) {
    Result<RawListing> exchanged = exchange(ip, legacy, windows);
    // A refused handshake brings no generation, so the one remembered from an earlier conversation
    // is used. An address without one counts as 0 and fails without waiting.
    if (exchanged && !exchanged->handshake_ok && !waited &&
        registry_.stcp_version(ip).value_or(0) == 25) {
      // The conversation that wrote the edit just ended: a generation-25 dash refuses
      // handshakes for a while after one.
      waited = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(t.v25_dead_window_s));
      exchanged = exchange(ip, legacy, windows);
    }
    if (!exchanged) return exchanged.failure();
    if (!exchanged->handshake_ok) return Failure{FailureKind::handshake, "STCP handshake failed"};
    _note_stcp_version(ip, exchanged->generation);
    // The two replies are joined before the search, so a settings text that starts in the first
    // and runs into the second is still found whole.
    Bytes preamble = exchanged->info_reply;
    preamble.insert(preamble.end(), exchanged->listing_ack.begin(), exchanged->listing_ack.end());
    const std::string text = decode_ascii(preamble);
    if (text.find("<hUSR") == std::string::npos) continue;
    return live_names_from_blob(parse_metadata_blob(text));
  }
  return Failure{FailureKind::no_reply, "the dash sent no names"};
}

// Runs one exchange in the given layout and fills the device from it. An empty result alone does
// not mean failure: listing_ok turns true only at the end, and a dash with no sessions gets there
// too, with the reason in last_error.
std::vector<SessionInfo> MychronDownloader::_listing_conversation(MychronDevice& device,
                                                                  bool legacy) {
  const std::string& ip = device.ip;
  device.listing_ok = false;
  conn_log_->event("listing.start", ip, {{"layout", legacy ? "legacy" : "rs3"}});
  const auto started = std::chrono::steady_clock::now();
  // The device and the connection log get separate texts, so the log can hold a shorter reason.
  // The empty vector lets each caller return straight from the call.
  auto fail = [&](std::string last_error, std::string event_error) {
    device.last_error = std::move(last_error);
    conn_log_->event("listing.error", ip, {{"error", event_error}});
    return std::vector<SessionInfo>{};
  };

  const Timings& t = timings_;
  const ListingWindows windows{t.listing_connect_timeout_s, t.listing_handshake_timeout_s,
                               t.listing_reply_window_s,    t.listing_reply_window_s,
                               t.listing_reply_window_s,    t.listing_table_window_s,
                               t.listing_table_window_s,    t.listing_table_grace_s};
  Result<RawListing> exchanged = exchange(ip, legacy, windows);
  if (!exchanged) {
    const std::string& text = exchanged.failure().message;
    console::line(error("Connection failed to " + ip + ": " + text));
    return fail("connection error: " + text, text);
  }
  const RawListing& raw = exchanged.value();
  if (!raw.handshake_ok) {
    device.last_error = "STCP handshake failed";
    conn_log_->event("listing.handshake_fail", ip);
    return {};
  }
  _note_stcp_version(ip, raw.generation);
  // Comes before the empty-response test, which would otherwise report an oversized table as no
  // answer at all.
  if (raw.oversized) {
    const std::string text = oversized_text(*raw.oversized);
    return fail(text, text);
  }
  if (raw.response.empty()) return fail("empty response from device", "empty response from device");

  const std::string text = decode_ascii(raw.response);
  // Set as soon as the dash has sent anything in reply, so it stays true even when the table below
  // cannot be read.
  device.connected = true;

  // The dash's current names, from the settings it sent with the info reply or the ack.
  std::string live_device, live_driver;
  Bytes preamble = raw.info_reply;
  preamble.insert(preamble.end(), raw.listing_ack.begin(), raw.listing_ack.end());
  const std::string preamble_text = decode_ascii(preamble);
  if (preamble_text.find("<hUSR") != std::string::npos) {
    std::tie(live_device, live_driver) = live_names_from_blob(parse_metadata_blob(preamble_text));
  }
  if (!live_device.empty() || !live_driver.empty()) {
    conn_log_->event("listing.live_names", ip,
                    {{"device_name", live_device.empty() ? "-" : live_device},
                     {"driver", live_driver.empty() ? "-" : live_driver}});
    // Matching the names to a known device is a side task of the listing: an exception from it is
    // logged, cut to 80 characters, and the table is still parsed.
    try {
      reconcile_device_identity_by_name(ip, live_device, live_driver,
                                         [this](const std::string& a) { return address_answers(a); });
    } catch (const std::exception& e) {
      conn_log_->event("device.ip_change_error", ip, {{"error", std::string(e.what()).substr(0, 80)}});
    }
  }

  ListingTable table = parse_listing_table(text);
  if (!table.found_start)
    return fail("could not find CSV header in response \xe2\x80\x94 raw preview: '" +
                    raw_preview(text) + "'",
                "no CSV header in response");
  if (!table.has_lines)
    return fail("CSV response was empty after parsing", "CSV response was empty after parsing");

  std::vector<SessionInfo>& sessions = table.sessions;
  if (sessions.empty()) device.last_error = no_sessions_reason(table.files_seen);
  device.sessions = sessions;
  // The device's present names go in as arguments before being overwritten. The pair comes back
  // with the driver first, the reverse of live_names_from_blob above.
  std::tie(device.driver_name, device.device_name) = derive_device_names(
      sessions, device.driver_name, device.device_name, live_device, live_driver);
  // Without sessions there is no first row to build from, so the metadata of an earlier listing
  // stays.
  if (!sessions.empty()) device.metadata = listing_metadata(sessions.front(), live_device, live_driver);

  conn_log_->event("listing.done", ip,
                  {{"sessions", sessions.size()},
                   {"elapsed", elapsed_text(started)},
                   {"table_end", raw.table_end}});
  device.listing_ok = true;
  return sessions;
}

// The address stays marked busy for the whole listing. The guard clears the mark on every way out,
// exceptions included, and holds its own copy of the address, so the right mark is cleared even if
// device.ip changes meanwhile.
std::vector<SessionInfo> MychronDownloader::get_device_info_and_listing(MychronDevice& device) {
  mark_busy(device.ip);
  struct ClearBusy {
    MychronDownloader* self;
    std::string ip;
    ~ClearBusy() { self->clear_busy(ip); }
  } clear{this, device.ip};

  device.listing_ok = false;
  return driver_for(device.kind).list(device);
}

// Unlike the full listing above, this neither marks the address busy nor resets listing_ok.
std::vector<SessionInfo> MychronDownloader::get_file_listing(MychronDevice& device) {
  return driver_for(device.kind).list_files(device);
}

// Makes a single attempt in the legacy layout and touches neither names nor last_error. On failure
// it returns an empty list and leaves device.sessions as it was; a refused handshake or an empty
// response prints nothing either.
std::vector<SessionInfo> MychronDownloader::_file_listing_conversation(MychronDevice& device) {
  const Timings& t = timings_;
  const ListingWindows windows{t.socket_timeout_s,
                               t.handshake_timeout_s,
                               t.file_listing_reply_window_s,
                               t.file_listing_reply_window_s,
                               t.file_listing_header_window_s,
                               t.file_listing_table_window_s,
                               t.file_listing_fallback_window_s,
                               t.listing_table_grace_s};
  Result<RawListing> exchanged = exchange(device.ip, true, windows);
  if (!exchanged) {
    console::line(error("Failed to get file listing from " + device.ip + ": " +
                        exchanged.failure().message));
    return {};
  }
  const RawListing& raw = exchanged.value();
  if (!raw.handshake_ok) return {};
  _note_stcp_version(device.ip, raw.generation);
  if (raw.oversized) {
    console::line(warning(oversized_text(*raw.oversized)));
    return {};
  }
  if (raw.response.empty()) return {};
  ListingTable table = parse_listing_table(decode_ascii(raw.response));
  if (!table.found_start) {
    console::line(warning("No session data found in response"));
    return {};
  }
  if (!table.has_lines) return {};
  device.sessions = table.sessions;
  return table.sessions;
}

}  // namespace zek
