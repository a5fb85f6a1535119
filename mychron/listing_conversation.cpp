// The listing conversation with a dash (handshake, device info, listing request,
// acknowledgement, table), its layout fallback, the older long-window variant, and the
// read-back of the dash's names.
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "mychron/dash_driver.h"
#include "mychron/listing_parse.h"
#include "mychron/stcp.h"
#include "mychron/transfer_io.h"

namespace zek {
namespace {

// Windows of one exchange; the two entry points differ only in these.
struct ListingWindows {
  double connect_s, handshake_s, info_s, ack_s, header_s, table_s, fallback_s;
  double grace_s;  // after a complete table frame, for the bytes asked beyond it
};

struct RawListing {
  bool handshake_ok = false;
  std::optional<int> generation;
  Bytes info_reply;
  Bytes listing_ack;
  Bytes response;
  std::optional<std::uint64_t> oversized;  // the table frame announced this many bytes
  // What ended the read of a framed table: "complete" (every byte asked for), "grace" (the
  // frame was in and nothing more came within the grace), "window" (the frame was still short
  // when the table window ran out) or "closed" (the dash ended the stream); "-" if unframed.
  const char* table_end = "-";
};

// Steps 2 to 8 of a listing: one connection, closed when this returns.
Result<RawListing> exchange(const DashConnector& connect, const std::string& ip, bool legacy,
                            const ListingWindows& w) {
  RawListing raw;
  Result<platform::TcpStream> connected = connect(ip, w.connect_s);
  if (!connected) return connected.failure();
  platform::TcpStream& sock = connected.value();
  std::vector<std::optional<int>> generation;
  if (!do_handshake(sock, w.handshake_s, &generation)) return raw;
  raw.handshake_ok = true;
  if (!generation.empty()) raw.generation = generation.front();

  if (auto sent = send_all(sock, build_device_info_request(legacy), w.connect_s); !sent)
    return sent.failure();
  raw.info_reply = recv_all(sock, 84, w.info_s);
  if (auto sent = send_all(sock, FILE_LISTING_PACKET(), w.connect_s); !sent) return sent.failure();
  raw.listing_ack = recv_all(sock, 168, w.ack_s);
  if (auto sent = send_all(sock, build_ack_packet(0), w.connect_s); !sent) return sent.failure();

  Bytes response = recv_all(sock, FRAME_HEADER_SIZE, w.header_s);
  if (response.size() >= FRAME_HEADER_SIZE && response[0] == HEADER_MAGIC[0] &&
      response[1] == HEADER_MAGIC[1]) {
    // Asks for 12 bytes more than the frame holds, so a dash that sends a little past the
    // announced frame is still read whole. Most dashes send exactly one frame and keep the
    // connection open, so once the announced frame is in, only a short grace is given for
    // those further bytes instead of the whole window; a frame still short waits the window.
    const std::uint32_t announced = read_u32le(&response[6]);
    const std::uint64_t frame_end =
        FRAME_HEADER_SIZE + std::uint64_t{announced} + FRAME_FOOTER_SIZE;
    const std::uint64_t want = FRAME_HEADER_SIZE + std::uint64_t{announced} + 20;
    if (want > MAX_LISTING_REPLY_BYTES) {
      raw.oversized = announced;
      return raw;
    }
    const auto deadline = platform::Clock::now() + platform::from_seconds(w.table_s);
    auto read_to = [&](std::uint64_t target, platform::Deadline until) {
      std::uint8_t buffer[RECV_CHUNK];
      while (response.size() < target && platform::Clock::now() < until) {
        const auto r = sock.recv_until(buffer, sizeof buffer, until);
        if (r.bytes == 0) return false;  // end of stream, timeout or reset
        response.insert(response.end(), buffer, buffer + r.bytes);
      }
      return response.size() >= target;
    };
    auto end_of = [&](platform::Deadline until, const char* timed_out) {
      if (response.size() >= want) return "complete";
      return sock.last_status() == platform::IoStatus::timeout || platform::Clock::now() >= until
                 ? timed_out
                 : "closed";
    };
    raw.table_end = "complete";
    if (!read_to(frame_end, deadline)) {
      raw.table_end = end_of(deadline, "window");
    } else if (response.size() < want) {
      const auto grace =
          std::min(deadline, platform::Clock::now() + platform::from_seconds(w.grace_s));
      const std::size_t before = response.size();
      read_to(before + 1, grace);
      raw.table_end = end_of(grace, grace < deadline ? "grace" : "window");
      if (response.size() > before) {
        read_to(want, deadline);
        raw.table_end = end_of(deadline, "window");
      }
    }
  } else {
    Bytes more = recv_all(sock, 8192, w.fallback_s);
    response.insert(response.end(), more.begin(), more.end());
  }
  if (sock.last_status() == platform::IoStatus::error)
    return Failure{FailureKind::os,
                   socket_failure(sock.last_status(), sock.last_error_code()).message};
  raw.response = std::move(response);
  return raw;
}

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

ListingWindows listing_windows(const DashTimings& t) {
  return {t.listing_connect_timeout_s, t.listing_handshake_timeout_s, t.listing_reply_window_s,
          t.listing_reply_window_s,    t.listing_reply_window_s,      t.listing_table_window_s,
          t.listing_table_window_s,    t.listing_table_grace_s};
}

// The names the dash sent with its info reply or its listing ack, when it sent its settings.
std::optional<std::pair<std::string, std::string>> preamble_names(const RawListing& raw) {
  Bytes preamble = raw.info_reply;
  preamble.insert(preamble.end(), raw.listing_ack.begin(), raw.listing_ack.end());
  const std::string text = decode_ascii(preamble);
  if (text.find("<hUSR") == std::string::npos) return std::nullopt;
  return live_names_from_blob(parse_metadata_blob(text));
}

}  // namespace

DashDriver::DashDriver(DashTimings timings, DashLog& log, DashMemory& memory, DashConnector connect)
    : timings_(timings), log_(log), memory_(memory), connect_(std::move(connect)) {}

Result<platform::TcpStream> DashDriver::connect(const std::string& ip, double timeout_s) const {
  return connect_ ? connect_(ip, timeout_s) : connect_dash(ip, timeout_s);
}

void DashDriver::note_generation(const std::string& ip, std::optional<int> generation) const {
  if (generation) memory_.note_generation(ip, *generation);
}

Result<std::pair<std::string, std::string>> DashDriver::read_names(const std::string& ip) const {
  const DashTimings& t = timings_;
  const ListingWindows windows = listing_windows(t);
  const DashConnector connector = [this](const std::string& a, double s) { return connect(a, s); };
  bool waited = false;
  // Some dashes answer one device-info layout with an echo only: then the other one.
  for (const bool legacy : {DEVICE_INFO_LEGACY_FIRST, !DEVICE_INFO_LEGACY_FIRST}) {
    Result<RawListing> exchanged = exchange(connector, ip, legacy, windows);
    if (exchanged && !exchanged->handshake_ok && !waited &&
        memory_.generation(ip).value_or(0) == 25) {
      // The conversation that wrote the edit just ended: a generation-25 dash refuses
      // handshakes for a while after one.
      waited = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(t.v25_dead_window_s));
      exchanged = exchange(connector, ip, legacy, windows);
    }
    if (!exchanged) return exchanged.failure();
    if (!exchanged->handshake_ok) return Failure{FailureKind::handshake, "STCP handshake failed"};
    note_generation(ip, exchanged->generation);
    if (auto names = preamble_names(*exchanged)) return *names;
  }
  return Failure{FailureKind::no_reply, "the dash sent no names"};
}

Result<DashListing> DashDriver::list(const std::string& ip, const DashListingHooks& hooks) const {
  const bool first_legacy = DEVICE_INFO_LEGACY_FIRST;
  Result<DashListing> listed = list_once(ip, first_legacy, hooks);
  // Some dashes answer one device-info layout with an echo only and list after the other.
  if (!listed && listed.failure().message.rfind("could not find CSV header", 0) == 0) {
    const std::string first_failure = listed.failure().message;
    log_.event("listing.retry_layout", ip, {{"first", first_legacy ? "legacy" : "rs3"}});
    listed = list_once(ip, !first_legacy, hooks);
    if (listed) listed->first_layout_failure = first_failure;
  }
  return listed;
}

Result<DashListing> DashDriver::list_once(const std::string& ip, bool legacy,
                                          const DashListingHooks& hooks) const {
  log_.event("listing.start", ip, {{"layout", legacy ? "legacy" : "rs3"}});
  const auto started = std::chrono::steady_clock::now();
  // The failure's message is what the user reads; the log names it in its own words.
  auto fail = [&](std::string reason, std::string event_error) -> Result<DashListing> {
    log_.event("listing.error", ip, {{"error", event_error}});
    return Failure{FailureKind::listing, std::move(reason)};
  };

  const DashConnector connector = [this](const std::string& a, double s) { return connect(a, s); };
  Result<RawListing> exchanged = exchange(connector, ip, legacy, listing_windows(timings_));
  if (!exchanged) {
    const Failure& failure = exchanged.failure();
    log_.line("listing.connect_failed", DashTone::error,
              "Connection failed to " + ip + ": " + failure.message);
    log_.event("listing.error", ip, {{"error", failure.message}});
    return Failure{failure.kind, "connection error: " + failure.message};
  }
  const RawListing& raw = exchanged.value();
  if (!raw.handshake_ok) {
    log_.event("listing.handshake_fail", ip);
    return Failure{FailureKind::handshake, "STCP handshake failed"};
  }
  note_generation(ip, raw.generation);
  if (raw.oversized) {
    const std::string text = oversized_text(*raw.oversized);
    return fail(text, text);
  }
  if (raw.response.empty()) return fail("empty response from device", "empty response from device");

  const std::string text = decode_ascii(raw.response);
  if (hooks.on_reply) hooks.on_reply();

  DashListing listing;
  if (auto names = preamble_names(raw)) std::tie(listing.live_device, listing.live_driver) = *names;
  if (!listing.live_device.empty() || !listing.live_driver.empty()) {
    log_.event("listing.live_names", ip,
               {{"device_name", listing.live_device.empty() ? "-" : listing.live_device},
                {"driver", listing.live_driver.empty() ? "-" : listing.live_driver}});
    if (hooks.on_live_names) hooks.on_live_names(listing.live_device, listing.live_driver);
  }

  ListingTable table = parse_listing_table(text);
  if (!table.found_start)
    return fail("could not find CSV header in response \xe2\x80\x94 raw preview: '" +
                    raw_preview(text) + "'",
                "no CSV header in response");
  if (!table.has_lines)
    return fail("CSV response was empty after parsing", "CSV response was empty after parsing");

  log_.event("listing.done", ip,
             {{"sessions", table.sessions.size()},
              {"elapsed", elapsed_text(started)},
              {"table_end", raw.table_end}});
  listing.sessions = std::move(table.sessions);
  listing.files_seen = std::move(table.files_seen);
  return listing;
}

std::optional<std::vector<DashSession>> DashDriver::list_files(const std::string& ip) const {
  const DashTimings& t = timings_;
  const ListingWindows windows{t.socket_timeout_s,
                               t.handshake_timeout_s,
                               t.file_listing_reply_window_s,
                               t.file_listing_reply_window_s,
                               t.file_listing_header_window_s,
                               t.file_listing_table_window_s,
                               t.file_listing_fallback_window_s,
                               t.listing_table_grace_s};
  const DashConnector connector = [this](const std::string& a, double s) { return connect(a, s); };
  Result<RawListing> exchanged = exchange(connector, ip, true, windows);
  if (!exchanged) {
    log_.line("file_listing.failed", DashTone::error,
              "Failed to get file listing from " + ip + ": " + exchanged.failure().message);
    return std::nullopt;
  }
  const RawListing& raw = exchanged.value();
  if (!raw.handshake_ok) return std::nullopt;
  note_generation(ip, raw.generation);
  if (raw.oversized) {
    log_.line("file_listing.oversized", DashTone::warning, oversized_text(*raw.oversized));
    return std::nullopt;
  }
  if (raw.response.empty()) return std::nullopt;
  ListingTable table = parse_listing_table(decode_ascii(raw.response));
  if (!table.found_start) {
    log_.line("file_listing.no_table", DashTone::warning, "No session data found in response");
    return std::nullopt;
  }
  if (!table.has_lines) return std::nullopt;
  return std::move(table.sessions);
}

}  // namespace zek
