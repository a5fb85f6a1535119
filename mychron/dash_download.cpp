// Copying one session from a dash. Stop-and-wait: one data frame of at
// most 65472 file bytes, then our acknowledgement of the bytes we hold. Chunks go straight
// to the partial file and through the stream check and the inflater into the ".xrk", so
// memory does not grow with the session and the file is read only once, off the wire.
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "mychron/dash_driver.h"
#include "mychron/data_frames.h"
#include "mychron/stcp.h"
#include "mychron/transfer_io.h"
#include "mychron/xrk.h"
#include "mychron/text.h"
#include "mychron/xrz_sink.h"

namespace zek {
namespace {

constexpr int kPublishAttempts = 4;  // renames over a destination another program holds

Failure file_failure(const platform::FileStatus& s) {
  return {s.permission_denied ? FailureKind::permission : FailureKind::os, s.error};
}

// What a library call raised, as a Failure: a file another program holds is told apart,
// because the retry rules treat it differently.
Failure failure_from_exception(const std::exception& e) {
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    const bool permission = fs->code() == std::errc::permission_denied ||
                            fs->code() == std::errc::operation_not_permitted;
    return {permission ? FailureKind::permission : FailureKind::os, e.what()};
  }
  return {FailureKind::unexpected, e.what()};
}

}  // namespace

// One session's copy from a dash, step by step. Each step answers whether to go on (a step
// that stops has reported why itself) or a Failure, which DashDriver::download reports in one
// place. The stage reached (connect, handshake, transfer) is told as it is reached: a
// failure is classed by it.
class DashDownload {
 public:
  DashDownload(const DashDriver& driver, const std::string& ip, const DashFile& session,
               const std::filesystem::path& target, const DashDownloadHooks& hooks)
      : driver_(driver),
        t_(driver.timings_),
        ip_(ip),
        session_(session),
        target_(target),
        hooks_(hooks) {}
  ~DashDownload() { drop_partial(); }
  // The dash serves one conversation at a time: hang up before reporting a failure.
  void hang_up() { sock_.close(); }
  DashDownload(const DashDownload&) = delete;
  DashDownload& operator=(const DashDownload&) = delete;

  // The ".xrk" path, the ".xrz" path when only the conversion failed, a handshake failure
  // when the dash connected but never took the handshake, or a stopped failure when a later
  // step stopped. Both of the last two were said by the step itself.
  Result<std::filesystem::path> run() {
    if (Result<bool> opened = open(); !opened) {
      return opened.failure();
    } else if (!opened.value()) {
      return Failure{FailureKind::handshake, {}};
    }
    if (Result<bool> asked = request(); !asked) {
      return asked.failure();
    } else if (!asked.value()) {
      return Failure{FailureKind::stopped, {}};
    }
    Result<bool> go_on = receive();
    if (go_on && go_on.value()) go_on = check_stream();
    const bool xrk_first = hooks_.filed_label.has_value();
    if (go_on && go_on.value() && !xrk_first) go_on = publish();
    if (!go_on) return go_on.failure();
    if (!go_on.value()) return Failure{FailureKind::stopped, {}};

    log("download.transfer_done", {{"bytes", received_}});
    if (hooks_.on_convert) {
      try {
        hooks_.on_convert();
      } catch (...) {
        // The window's marker only; a failure there must not lose the session.
      }
    }
    std::optional<std::filesystem::path> xrk = report_xrk_conversion(
        target_,
        [this, xrk_first] {
          if (!xrk_first) return sink_->commit_xrk();
          return sink_->commit_xrk([this](const std::filesystem::path& part) { stamp(part); });
        },
        driver_.log_);
    if (xrk_first) {
      // The ".xrz" is the session only when no ".xrk" came out of it.
      if (xrk) {
        drop_partial();
      } else if (Result<bool> kept = publish(); !kept) {
        return kept.failure();
      }
    }
    reach(DashStage::done);
    return xrk ? *xrk : target_;
  }

 private:
  void reach(DashStage stage) {
    if (hooks_.on_stage) hooks_.on_stage(stage);
  }
  void log(std::string_view event, DashLogFields fields = {}) {
    driver_.log_.event(event, ip_, fields);
  }
  bool cancelled() const { return hooks_.cancelled && hooks_.cancelled(); }

  Result<bool> connect() {
    Result<platform::TcpStream> connected = driver_.connect(ip_, t_.socket_timeout_s);
    if (!connected) return connected.failure();
    sock_ = std::move(connected.value());
    return true;
  }

  // Connect and handshake; a generation-25 dash refuses handshakes for a while after a
  // conversation ends, so it gets one more try after that window.
  Result<bool> open() {
    if (Result<bool> c = connect(); !c) return c;
    log("download.connected");
    reach(DashStage::handshake);

    std::vector<std::optional<int>> generation;
    if (!do_handshake(sock_, t_.handshake_timeout_s, &generation)) {
      if (driver_.memory_.generation(ip_).value_or(0) != 25 || cancelled()) {
        log("download.handshake_fail");
        return false;
      }
      log("download.dead_window_wait", {{"seconds", t_.v25_dead_window_s}});
      sock_.close();
      if (hooks_.pause) {
        if (hooks_.pause(t_.v25_dead_window_s)) return false;
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(t_.v25_dead_window_s));
      }
      if (Result<bool> c = connect(); !c) return c;
      generation.clear();
      if (!do_handshake(sock_, t_.handshake_timeout_s, &generation)) {
        log("download.handshake_fail");
        return false;
      }
    }
    if (!generation.empty()) driver_.note_generation(ip_, generation.front());
    log("download.handshake_ok");
    reach(DashStage::transfer);
    return true;
  }

  // The listed name goes back to the dash only here; on disk the session lives under the
  // destination the filing rules built.
  Result<bool> request() {
    Result<Bytes> request = build_download_request(session_.filepath);
    if (!request) return request.failure();
    if (auto sent = send_all(sock_, *request, t_.socket_timeout_s); !sent) return sent.failure();
    if (recv_one_frame(sock_, t_.file_info_timeout_s).empty()) return false;
    recv_one_frame(sock_, t_.file_info_trailer_timeout_s);  // its content is not used
    if (auto sent = send_all(sock_, build_ack_packet(0), t_.socket_timeout_s); !sent)
      return sent.failure();
    return true;
  }

  Result<bool> receive() {
    if (target_.has_parent_path()) {
      // Raises filesystem_error with the text the failure report has always carried.
      try {
        std::filesystem::create_directories(target_.parent_path());
      } catch (const std::filesystem::filesystem_error& e) {
        return failure_from_exception(e);
      }
    }
    const std::int64_t total = session_.size;
    if (auto s = partial_.open(target_, ".part"); !s) return file_failure(s);
    const auto listed = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
    sink_.emplace(target_, xrk_size_limit(listed, free_space_at(target_.parent_path())));

    DataFrameWalk walk(total,
                       {t_.chunk_timeout_s, t_.transfer_grace_s, t_.transfer_min_bytes_per_s});
    SocketSource source(sock_);
    while (!walk.done()) {
      if (cancelled()) return lose("Transfer cancelled", "download.cancelled");
      const FrameRead read = read_frame(source, walk.next_limits());
      const DataStep step = walk.accept(read);
      switch (step.verdict) {
        case DataVerdict::chunk:
          break;
        case DataVerdict::lost:
          return lose("Connection lost during transfer", "download.lost");
        case DataVerdict::empty:
          return lose("Dash sent an empty chunk", "download.lost");
        case DataVerdict::oversized:
          // Refused at its header: the dash's stream is out of step and nothing of it is kept.
          return lose(fmt::format("Dash sent a data frame of {} bytes (at most {}) \xe2\x80\x94 "
                                  "transfer stopped",
                                  read.announced, DATA_FRAME_MAX_PAYLOAD),
                      "download.protocol_error", DashLogField{"announced", read.announced});
        case DataVerdict::too_slow:
          return lose(fmt::format("Dash sent too slowly (under {:.0f} bytes/s) \xe2\x80\x94 "
                                  "transfer stopped",
                                  t_.transfer_min_bytes_per_s),
                      "download.too_slow");
      }
      received_ = walk.received();
      // Acknowledged before the file work, so the dash sends the next frame while this one
      // is written and inflated. A write that fails still ends the download.
      if (received_ < total) {
        auto ack = build_ack_packet(static_cast<std::uint32_t>(received_));
        if (auto sent = send_all(sock_, ack, t_.socket_timeout_s); !sent) return sent.failure();
      }
      if (auto s = partial_.write(step.chunk.data(), step.chunk.size()); !s) return file_failure(s);
      sink_->feed(step.chunk);
      if (hooks_.progress) hooks_.progress(received_, total);
    }
    sock_.close();
    const std::filesystem::path part = partial_.temp_path();
    if (auto s = partial_.finish(); !s) return file_failure(s);
    finished_part_ = part;

    if (received_ == 0) {
      log("download.empty");
      return false;
    }
    return true;
  }

  // A transfer that ends early: said on the console, logged, the partial file dropped.
  bool lose(const std::string& printed, std::string_view event,
            std::optional<DashLogField> extra = std::nullopt) {
    driver_.log_.line(event, event == "download.cancelled" ? DashTone::warning : DashTone::error,
                      printed);
    if (extra) {
      log(event, {{"got", received_}, {"total", session_.size}, *extra});
    } else {
      log(event, {{"got", received_}, {"total", session_.size}});
    }
    sock_.close();
    drop_partial();
    return false;
  }

  // A session cut off on the dash is kept (everything recoverable, as Race Studio 3 does);
  // one that does not decompress is not.
  Result<bool> check_stream() {
    const StreamState state = sink_->state();
    if (sink_->over_limit()) {
      // Inflated only up to the bound: the rest of the stream was never judged, and the
      // ".xrz" is the session (the conversion says why).
      log("download.inflate_limit",
          {{"file", session_.filename}, {"limit", static_cast<std::int64_t>(sink_->limit())}});
    } else if (state == StreamState::truncated) {
      driver_.log_.line(
          "download.source_truncated", DashTone::warning,
          "Session is incomplete on the dash (recording was cut off) \xe2\x80\x94 keeping "
          "everything recoverable, same as Race Studio 3");
      log("download.source_truncated", {{"file", session_.filename}, {"bytes", received_}});
    } else if (state == StreamState::corrupt) {
      driver_.log_.line("download.corrupt", DashTone::error,
                        "Downloaded file is corrupt (does not decompress) \xe2\x80\x94 discarded");
      log("download.corrupt", {{"file", session_.filename}, {"bytes", received_}});
      return false;
    }
    return true;
  }

  // The session label goes into the finished ".xrk" before it takes its name; a label that
  // cannot be written leaves the dash's own, as a relabel afterwards would.
  void stamp(const std::filesystem::path& part) {
    const std::string label = *hooks_.filed_label;
    if (label.empty()) return;
    const std::string name = dash::utf8_of(xrk_path_for(target_).filename());
    Result<std::string> done = rewrite_xrk_venue_type(part, label);
    driver_.log_.line("convert.label", DashTone::plain,
                      "[" + name + "] " +
                          (done ? *done : "VTY rewrite failed: " + done.failure().message));
  }

  // Another program (Race Studio, a sync client) may hold the destination for a moment.
  Result<bool> publish() {
    for (int attempt = 1;; ++attempt) {
      const platform::FileStatus s = hooks_.replace
                                         ? hooks_.replace(*finished_part_, target_)
                                         : platform::replace_file(*finished_part_, target_);
      if (s) break;
      if (!s.permission_denied || attempt == kPublishAttempts) return file_failure(s);
      std::this_thread::sleep_for(std::chrono::duration<double>(t_.publish_retry_pause_s));
    }
    finished_part_.reset();
    return true;
  }

  void drop_partial() {
    partial_.discard();
    if (sink_) sink_->discard();
    if (finished_part_) {
      std::error_code ec;
      std::filesystem::remove(*finished_part_, ec);
      finished_part_.reset();
    }
  }

  const DashDriver& driver_;
  const DashTimings& t_;
  const std::string ip_;
  const DashFile& session_;
  const std::filesystem::path& target_;
  const DashDownloadHooks& hooks_;
  platform::TcpStream sock_;
  platform::AtomicFileWriter partial_;  // removes "<dest>.part" unless it was finished
  std::optional<std::filesystem::path> finished_part_;  // the closed partial file, unpublished
  std::optional<XrzSink> sink_;  // the stream's verdict and the ".xrk" in the making
  std::int64_t received_ = 0;
};

Result<std::filesystem::path> DashDriver::download(const std::string& ip, const DashFile& file,
                                                   const std::filesystem::path& target,
                                                   const DashDownloadHooks& hooks) const {
  log_.event("download.start", ip, {{"file", file.filename}, {"size", file.size}});

  DashDownload download(*this, ip, file, target, hooks);
  Result<std::filesystem::path> outcome = Failure{};
  try {
    outcome = download.run();
  } catch (const std::exception& e) {
    outcome = failure_from_exception(e);
  }
  // A handshake that failed and a step that stopped have been said already.
  if (outcome || outcome.failure().kind == FailureKind::stopped ||
      outcome.failure().kind == FailureKind::handshake)
    return outcome;
  download.hang_up();

  const Failure& failure = outcome.failure();
  log_.line("download.failed", DashTone::error, "Download failed: " + failure.message);
  log_.event("download.error", ip,
             {{"err", std::string(failure_type_name(failure.kind))}, {"detail", failure.message}});
  return outcome;
}

}  // namespace zek
