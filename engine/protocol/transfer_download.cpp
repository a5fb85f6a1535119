// MychronDownloader: copying one session from a dash. Stop-and-wait: one data frame of at
// most 65472 file bytes, then our acknowledgement of the bytes we hold. Chunks go straight
// to the partial file, so memory does not grow with the session.
#include <thread>

#include "engine/mychron_downloader.h"
#include "engine/protocol/stcp.h"
#include "engine/protocol/transfer_io.h"
#include "engine/protocol/xrk.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "engine/support/console.h"

namespace zek {
namespace {

constexpr int kPublishAttempts = 4;

// Clears the download mark on every exit.
struct DownloadMark {
  MychronDownloader& engine;
  std::string ip;
  DownloadMark(MychronDownloader& e, std::string a) : engine(e), ip(std::move(a)) {
    engine._mark_download_active(ip);
  }
  ~DownloadMark() { engine._clear_download_active(ip); }
};

[[noreturn]] void raise_file_error(const platform::FileStatus& s) {
  throw DashIoError(s.permission_denied ? "PermissionError" : "OSError", s.error,
                    s.permission_denied);
}

bool cancelled(const CancelEvent* cancel) { return cancel && cancel->is_set(); }


}  // namespace

std::optional<std::filesystem::path> MychronDownloader::download_file(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressCallback& progress, const std::function<void()>& on_convert,
    const CancelEvent* cancel_event) {
  if (device.kind() == DeviceKind::unigo) {
    return _download_unigo(device, session, dest, progress, cancel_event);
  }

  const std::string& ip = device.ip;
  DownloadMark mark(*this, ip);
  // Another download may be writing this very name (an alike dash's session): this one then
  // goes to the next free "name (N)".
  const DestClaim claim(dest, _downloaded_path(ip, session.filename));
  const std::filesystem::path& target = claim.path();
  auto set_kind = [&](const char* kind) { _last_failure_kind.set(ip, kind); };
  set_kind("connect");
  conn_log->event("download.start", ip, {{"file", session.filename}, {"size", session.size}});

  platform::AtomicFileWriter partial;  // removes "<dest>.part" unless it was finished
  std::optional<std::filesystem::path> finished_part;  // the closed partial file, unpublished
  auto drop_partial = [&] {
    partial.discard();
    if (finished_part) {
      std::error_code ec;
      std::filesystem::remove(*finished_part, ec);
      finished_part.reset();
    }
  };
  try {
    const Timings& t = timings;
    platform::TcpStream sock = connect_dash(ip, t.socket_timeout_s);
    conn_log->event("download.connected", ip);
    set_kind("handshake");

    std::vector<std::optional<int>> generation;
    if (!do_handshake(sock, t.handshake_timeout_s, &generation)) {
      // A generation-25 dash refuses handshakes for a while after a conversation ends.
      if (_stcp_versions.get(ip).value_or(0) != 25 || cancelled(cancel_event)) {
        conn_log->event("download.handshake_fail", ip);
        return std::nullopt;
      }
      conn_log->event("download.dead_window_wait", ip, {{"seconds", t.v25_dead_window_s}});
      sock.close();
      if (cancel_event) {
        if (cancel_event->wait_for(t.v25_dead_window_s)) return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(t.v25_dead_window_s));
      }
      sock = connect_dash(ip, t.socket_timeout_s);
      generation.clear();
      if (!do_handshake(sock, t.handshake_timeout_s, &generation)) {
        conn_log->event("download.handshake_fail", ip);
        return std::nullopt;
      }
    }
    if (!generation.empty()) _note_stcp_version(ip, generation.front());
    conn_log->event("download.handshake_ok", ip);
    set_kind("transfer");

    // The listed name goes back to the dash only here; on disk the session lives under the
    // destination the filing rules built.
    send_or_raise(sock, build_download_request(session.filepath), t.socket_timeout_s);
    if (recv_one_frame(sock, t.file_info_timeout_s).empty()) return std::nullopt;
    recv_one_frame(sock, t.file_info_trailer_timeout_s);  // its content is not used
    send_or_raise(sock, build_ack_packet(0), t.socket_timeout_s);

    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    const std::int64_t total = session.size;
    std::int64_t received = 0;
    if (auto s = partial.open(target, ".part"); !s) raise_file_error(s);

    auto lose = [&](const char* printed, const char* event) {
      console::line(std::string_view(event) == "download.cancelled" ? warning(printed)
                                                                     : error(printed));
      conn_log->event(event, ip, {{"got", received}, {"total", total}});
      sock.close();
      drop_partial();
      return std::nullopt;
    };
    while (received < total) {
      if (cancelled(cancel_event)) return lose("Transfer cancelled", "download.cancelled");
      const std::int64_t expected = std::min<std::int64_t>(CHUNK_SIZE, total - received);
      const Bytes frame = recv_one_frame(sock, t.chunk_timeout_s);
      if (frame.empty()) return lose("Connection lost during transfer", "download.lost");
      // After the header, a 4-byte field we do not need, then the file bytes. A short frame
      // (timeout) gives what arrived; the acknowledgement then asks for the rest.
      const std::uint32_t n = read_u32le(&frame[6]);
      const std::int64_t in_frame = n >= 4 ? std::int64_t{n} - 4 : 0;
      const std::int64_t arrived = frame.size() > 16 ? static_cast<std::int64_t>(frame.size()) - 16 : 0;
      const std::int64_t take = std::min({in_frame, expected, arrived});
      if (take <= 0) return lose("Dash sent an empty chunk", "download.lost");
      if (auto s = partial.write(frame.data() + 16, static_cast<std::size_t>(take)); !s)
        raise_file_error(s);
      received += take;
      if (progress) progress(received, total);
      if (received < total)
        send_or_raise(sock, build_ack_packet(static_cast<std::uint32_t>(received)), t.socket_timeout_s);
    }
    sock.close();
    const std::filesystem::path part = partial.temp_path();
    if (auto s = partial.finish(); !s) raise_file_error(s);
    finished_part = part;

    if (received == 0) {
      conn_log->event("download.empty", ip);
      drop_partial();
      return std::nullopt;
    }
    const StreamState state = _zlib_stream_state(part);
    if (state == StreamState::truncated) {
      console::line(warning(
          "Session is incomplete on the dash (recording was cut off) \xe2\x80\x94 keeping "
          "everything recoverable, same as Race Studio 3"));
      conn_log->event("download.source_truncated", ip,
                      {{"file", session.filename}, {"bytes", received}});
    } else if (state == StreamState::corrupt) {
      console::line(error("Downloaded file is corrupt (does not decompress) \xe2\x80\x94 discarded"));
      conn_log->event("download.corrupt", ip, {{"file", session.filename}, {"bytes", received}});
      drop_partial();
      return std::nullopt;
    }

    // Another program (Race Studio, a sync client) may hold the destination for a moment.
    for (int attempt = 1;; ++attempt) {
      const platform::FileStatus s = _replace_file(part, target);
      if (s) break;
      if (!s.permission_denied || attempt == kPublishAttempts) raise_file_error(s);
      std::this_thread::sleep_for(std::chrono::duration<double>(t.publish_retry_pause_s));
    }
    finished_part.reset();
    conn_log->event("download.transfer_done", ip, {{"bytes", received}});
    if (on_convert) {
      try {
        on_convert();
      } catch (...) {
        // The window's marker only; a failure there must not lose the session.
      }
    }
    std::optional<std::filesystem::path> xrk = _convert_xrz_to_xrk(target);
    set_kind("");
    return xrk ? *xrk : target;
  } catch (const DashIoError& e) {
    console::line(error(std::string("Download failed: ") + e.what()));
    set_kind(e.permission() ? "filelock" : "error");
    conn_log->event("download.error", ip, {{"err", e.type_name()}, {"detail", std::string(e.what())}});
  } catch (const EncodingError& e) {
    console::line(error(std::string("Download failed: ") + e.what()));
    set_kind("error");
    conn_log->event("download.error", ip, {{"err", "EncodingError"}, {"detail", std::string(e.what())}});
  } catch (const std::filesystem::filesystem_error& e) {
    const bool permission = e.code() == std::errc::permission_denied ||
                            e.code() == std::errc::operation_not_permitted;
    console::line(error(std::string("Download failed: ") + e.what()));
    set_kind(permission ? "filelock" : "error");
    conn_log->event("download.error", ip,
                    {{"err", permission ? "PermissionError" : "OSError"}, {"detail", std::string(e.what())}});
  } catch (const std::exception& e) {
    console::line(error(std::string("Download failed: ") + e.what()));
    set_kind("error");
    conn_log->event("download.error", ip, {{"err", "Exception"}, {"detail", std::string(e.what())}});
  }
  drop_partial();
  return std::nullopt;
}

}  // namespace zek
