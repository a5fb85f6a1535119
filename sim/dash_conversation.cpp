/*
 * Plays the dash's side of one client connection, misbehaving on purpose where the copied faults
 * say so. run reads one frame at a time, records it in the dash and passes it to on_frame, whose
 * handlers reply through send and return whether to go on, fall mute or hang up. State carries
 * over between requests: a listing or download request only prepares data that later acks pull,
 * and a metadata edit needs a matching prep first. Waits are cut into short slices or go through
 * the dash's pause, both tied to epoch_, so a stop or power cycle ends the conversation.
 */
#include "sim/dash_conversation.h"

#include <algorithm>
#include <cstring>

#include "sim/dash_replies.h"

namespace zek::sim {
namespace {

constexpr Millis kSlice{25};        // how often a blocked read looks at stop/power-cycle
// Checked before the buffer grows, so a bogus length field cannot demand gigabytes.
constexpr std::uint32_t kMaxRequest = 1u << 20;  // no client request is anywhere near this

}  // namespace

// The faults are copied, so changing them on the dash affects later connections only. The dash and
// stream are held by reference and must outlive this object.
Conversation::Conversation(SimDash& dash, platform::TcpStream& stream, int id,
                           std::uint64_t epoch)
    : dash_(dash), stream_(stream), id_(id), epoch_(epoch), faults_(dash.faults()) {}

// Bytes already read survive a timeout, and there is no overall time limit: a quiet client is
// waited for as long as the dash is alive.
bool Conversation::read_exact(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    auto r = stream_.recv(out + got, n - got, kSlice);
    if (r.ok()) {
      got += r.bytes;
      continue;
    }
    if (r.status != platform::IoStatus::timeout) return false;
    if (!dash_.alive(epoch_)) return false;
  }
  return true;
}

// Leaves the complete frame, header and footer included, in raw, because several handlers echo it
// unchanged. The payload length sits at header offset 6 and the tag in bytes 2 to 5. The footer is
// read but not compared with anything.
std::optional<wire::Frame> Conversation::read_frame(Bytes& raw) {
  raw.assign(wire::kHeaderSize, 0);
  if (!read_exact(raw.data(), raw.size())) return std::nullopt;
  if (raw[0] != '<' || raw[1] != 'h') return std::nullopt;  // not our protocol: hang up
  const std::uint32_t n = wire::get_u32(raw, 6);
  if (n > kMaxRequest) return std::nullopt;
  raw.resize(wire::kHeaderSize + n + wire::kFooterSize);
  if (!read_exact(raw.data() + wire::kHeaderSize, n + wire::kFooterSize)) return std::nullopt;
  wire::Frame f;
  std::copy(raw.begin() + 2, raw.begin() + 6, f.tag.begin());
  f.payload.assign(raw.begin() + wire::kHeaderSize, raw.begin() + wire::kHeaderSize + n);
  return f;
}

bool Conversation::send_raw(const std::uint8_t* data, std::size_t n) {
  if (dripping_) {
    for (std::size_t i = 0; i < n; ++i) {
      // No pause before the first byte, so n bytes take n - 1 intervals.
      if (i > 0 && !dash_.pause(faults_.drip_interval, epoch_)) return false;
      if (!stream_.send_all(ByteView(data + i, 1), kSlice * 4).ok()) return false;
    }
    return true;
  }
  const std::uint64_t bps = faults_.bytes_per_second;
  const auto start = std::chrono::steady_clock::now();
  // About a twentieth of a second of data, but at least 256 bytes: 1000000 bytes per second gives
  // pieces of 50000, and 1000 gives 256 instead of 50. Without a rate limit the whole buffer is
  // one piece.
  const std::size_t piece = bps == 0 ? n : std::max<std::size_t>(256, bps / 20);
  std::size_t sent = 0;
  while (sent < n) {
    const std::size_t want = std::min(piece, n - sent);
    auto r = stream_.send_all(ByteView(data + sent, want), kSlice * 4);
    // Counted before the status is looked at, since a timed-out send may have delivered part of
    // the piece and resending it would corrupt the stream.
    sent += r.bytes;
    if (!r.ok()) {
      if (r.status != platform::IoStatus::timeout || !dash_.alive(epoch_)) return false;
      continue;  // the client is slow to read; keep trying while it is there
    }
    // The last piece is paced too: a frame smaller than one piece (a 64 KiB data frame on a
    // link of a few MB/s) would otherwise go out at loopback speed.
    if (bps != 0) {
      // Due time follows from the total sent since the start, so a late piece is not paid for
      // twice. At 1000000 bytes per second, 50000 bytes are due at 50 ms and 100000 at 100 ms. The
      // extra millisecond below makes up for the cast rounding down.
      const auto due = start + std::chrono::microseconds(sent * 1000000 / bps);
      const auto now = std::chrono::steady_clock::now();
      if (due > now &&
          !dash_.pause(std::chrono::duration_cast<Millis>(due - now) + Millis(1), epoch_))
        return false;
    }
  }
  return true;
}

bool Conversation::send(const Bytes& bytes) {
  if (faults_.latency_per_frame.count() > 0 && !dash_.pause(faults_.latency_per_frame, epoch_))
    return false;
  return send_raw(bytes.data(), bytes.size());
}

// Reads and discards, so the connection stays open and the client sees only silence. Ends when the
// client leaves or the dash is no longer alive.
void Conversation::idle_until_gone() {
  std::uint8_t sink[4096];
  for (;;) {
    auto r = stream_.recv(sink, sizeof sink, kSlice);
    if (r.ok()) continue;
    if (r.status != platform::IoStatus::timeout || !dash_.alive(epoch_)) return;
  }
}

bool Conversation::run() {
  if (faults_.silent) {
    if (!faults_.banner.empty()) send(to_bytes(faults_.banner));
    idle_until_gone();
    return false;
  }
  bool muted = false;
  Bytes raw;
  while (auto frame = read_frame(raw)) {
    const wire::RequestKind kind = wire::classify(*frame);
    // Recorded before answering, so a frame is on record even when it is ignored or its handler
    // hangs up.
    dash_.note([&](DashRecord& r) {
      r.frames.push_back(ReceivedFrame{id_, kind, raw});
      if (kind == wire::RequestKind::ack) r.acks.push_back(wire::get_u32(frame->payload, 0));
    });
    // Once mute, the connection keeps reading and recording but answers nothing more.
    if (muted) continue;
    const Next next = on_frame(*frame, raw);
    if (next == Next::end) break;
    if (next == Next::mute) muted = true;
  }
  return answered_;
}

Conversation::Next Conversation::on_frame(const wire::Frame& frame, const Bytes& raw) {
  using K = wire::RequestKind;
  switch (wire::classify(frame)) {
    case K::handshake: return on_handshake();
    case K::device_info_legacy: return on_device_info(InfoLayout::legacy, raw);
    case K::device_info_rs3: return on_device_info(InfoLayout::rs3, raw);
    case K::listing: return on_listing(raw);
    case K::ack: return on_ack(wire::get_u32(frame.payload, 0), raw);
    case K::download: return on_download(frame);
    case K::format: return on_format(frame, raw);
    case K::metadata_prep:
      // Only remembers the announced size; on_edit compares it with the edit that follows.
      prep_size_ = wire::get_u32(frame.payload, 16);
      return send(raw) ? Next::go_on : Next::end;
    case K::metadata_edit: return on_edit(frame);
    case K::unknown: return Next::go_on;
  }
  return Next::go_on;
}

Conversation::Next Conversation::on_handshake() {
  std::uint8_t generation = 9;
  std::optional<Millis> split;
  bool refuse = faults_.no_handshake_reply;
  {
    // The settings are copied under the lock, which is released before any send or pause so that a
    // slow client cannot hold up the dash.
    std::lock_guard lock(dash_.mu_);
    generation = dash_.config_.generation;
    split = dash_.config_.handshake_split;
    refuse = refuse || dash_.wedged_ ||
             (generation == 25 && std::chrono::steady_clock::now() < dash_.dead_until_);
  }
  if (refuse) {
    dash_.note([](DashRecord& r) { ++r.handshakes_unanswered; });
    return Next::mute;
  }
  Bytes echo = wire::handshake_echo();
  const Bytes version = wire::handshake_version(generation);
  if (split) {
    // Echo and version go out as two sends with a gap, so a client can see them in separate reads.
    // The other branch joins them into one.
    if (!send(echo) || !dash_.pause(*split, epoch_) || !send(version)) return Next::end;
  } else {
    echo.insert(echo.end(), version.begin(), version.end());
    if (!send(echo)) return Next::end;
  }
  answered_ = true;
  dash_.note([](DashRecord& r) { ++r.handshakes_answered; });
  return Next::go_on;
}

Conversation::Next Conversation::on_device_info(InfoLayout layout, const Bytes& raw) {
  // Set afresh by each device info request and then obeyed by on_listing and on_ack, so asking
  // with the other layout ends the echoing.
  echo_only_ = faults_.echo_only_layout == layout;
  if (echo_only_) return send(raw) ? Next::go_on : Next::end;
  Bytes reply;
  {
    std::lock_guard lock(dash_.mu_);
    reply = device_info_frame(dash_.identity_locked(), dash_.config_.generation);
    if (dash_.config_.blob_in_info) {
      Bytes blob = build_settings_blob(dash_.shown_settings_locked());
      reply.insert(reply.end(), blob.begin(), blob.end());
    }
  }
  return send(reply) ? Next::go_on : Next::end;
}

Conversation::Next Conversation::on_listing(const Bytes& raw) {
  if (echo_only_) return send(raw) ? Next::go_on : Next::end;
  Bytes reply;
  {
    std::lock_guard lock(dash_.mu_);
    const auto listed = dash_.listed_locked();
    // The table is built now but held back until the client acks offset 0. The reply carries only
    // its size and the number of entries.
    pending_listing_ = dash_.listing_csv_locked(listed);
    reply = listing_ack_frames(raw, static_cast<std::uint32_t>(pending_listing_->size()),
                               static_cast<std::uint32_t>(listed.size()));
    if (dash_.config_.blob_in_listing_ack) {
      Bytes blob = build_settings_blob(dash_.shown_settings_locked());
      reply.insert(reply.end(), blob.begin(), blob.end());
    }
  }
  return send(reply) ? Next::go_on : Next::end;
}

Conversation::Next Conversation::on_ack(std::uint32_t offset, const Bytes& raw) {
  // Offset 0 can mean "send the table" or "send the first chunk". A waiting table wins and is used
  // up, so the next ack of 0 reaches the download.
  if (pending_listing_ && offset == 0) {
    const Bytes table = wire::frame(wire::kStcp, to_bytes(*pending_listing_),
                                    faults_.listing_length_lie);
    pending_listing_.reset();
    return send(table) ? Next::go_on : Next::end;
  }
  if (echo_only_) return send(raw) ? Next::go_on : Next::end;
  // An offset at or past the end gets no reply. This test also keeps the subtraction in send_chunk
  // from wrapping.
  if (download_ && offset < download_->xrz_size()) return send_chunk(offset);
  return Next::go_on;
}

Conversation::Next Conversation::on_download(const wire::Frame& frame) {
  const wire::RequestedPath path = wire::download_path(frame);
  dash_.note([&](DashRecord& r) { r.download_requests.push_back(path.path); });
  // Replaces any earlier download, even when nothing is found, so later acks cannot fetch the
  // previous file.
  download_ = dash_.find_for_download(path);
  chunks_sent_ = 0;
  if (!download_) return Next::go_on;  // unknown file: the dash says nothing at all
  return send(file_info_frames(path.path, download_->xrz_size())) ? Next::go_on : Next::end;
}

// The payload is the 4-byte offset followed by file data. The last chunk is shorter: with 100
// bytes in the file and offset 60, it holds 40.
Conversation::Next Conversation::send_chunk(std::uint64_t offset) {
  std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(wire::kChunkSize, download_->xrz_size() - offset));
  if (faults_.empty_chunk_at && *faults_.empty_chunk_at == chunks_sent_) n = 0;
  if (faults_.huge_data_frame && chunks_sent_ == 0) {
    ++chunks_sent_;
    return send_huge_frame(offset, n) ? Next::go_on : Next::end;
  }
  ++chunks_sent_;
  Bytes payload(4 + n);
  wire::put_u32(payload, 0, static_cast<std::uint32_t>(offset));
  download_->read_xrz(offset, payload.data() + 4, n);
  const Bytes data = wire::frame(wire::kStcp, payload, faults_.data_length_lie);

  // A line that gives out part-way: the frame is cut after exactly the allowed file bytes.
  std::optional<std::uint64_t> limit;
  bool drop = false;
  if (faults_.drop_after_bytes) limit = *faults_.drop_after_bytes, drop = true;
  // The smaller limit wins, and on a tie the drop does.
  if (faults_.stall_after_bytes && (!limit || *faults_.stall_after_bytes < *limit))
    limit = *faults_.stall_after_bytes, drop = false;
  // With a limit of 1000, 800 bytes sent and a chunk of 400, the sum 1200 is too much: 200 file
  // bytes go out behind a header that still describes the full frame. The count runs on across
  // downloads in this connection.
  if (limit && file_bytes_sent_ + n > *limit) {
    const std::size_t allowed = static_cast<std::size_t>(*limit - file_bytes_sent_);
    file_bytes_sent_ += allowed;
    if (allowed > 0) {
      // send_raw skips the per-frame delay that send applies, so it is repeated here.
      if (faults_.latency_per_frame.count() > 0 &&
          !dash_.pause(faults_.latency_per_frame, epoch_))
        return Next::end;
      if (!send_raw(data.data(), wire::kHeaderSize + 4 + allowed)) return Next::end;
    }
    if (!drop) idle_until_gone();
    return Next::end;
  }
  file_bytes_sent_ += n;
  // Switched on around this one send, so other replies are not sent byte by byte.
  dripping_ = faults_.drip_interval.count() > 0;
  const bool sent = send(data);
  dripping_ = false;
  return sent ? Next::go_on : Next::end;
}

bool Conversation::send_huge_frame(std::uint64_t offset, std::size_t n) {
  const std::uint64_t announced = *faults_.huge_data_frame;
  Bytes header(wire::kHeaderSize, 0);
  header[0] = '<';
  header[1] = 'h';
  std::copy(wire::kStcp.begin(), wire::kStcp.end(), header.begin() + 2);
  // The length field has 32 bits and is capped at 0xFFFFFFFF, while the filler loop runs to the
  // full announced size.
  wire::put_u32(header, 6,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(announced, 0xFFFFFFFFu)));
  header[11] = '>';
  Bytes piece(4 + n);
  wire::put_u32(piece, 0, static_cast<std::uint32_t>(offset));
  download_->read_xrz(offset, piece.data() + 4, n);
  if (!send(header) || !send_raw(piece.data(), piece.size())) return false;
  // Then filler up to the announced length, for as long as the client keeps reading.
  const Bytes filler(wire::kChunkSize, 0x55);
  // The offset and file bytes already count towards the announced length. If they reach it, no
  // filler follows.
  for (std::uint64_t sent = piece.size(); sent < announced;) {
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), announced - sent));
    if (!send_raw(filler.data(), k)) return false;
    sent += k;
  }
  return true;
}

Conversation::Next Conversation::on_format(const wire::Frame& frame, const Bytes& raw) {
  dash_.note([](DashRecord& r) { ++r.format_requests; });
  if (!send(raw)) return Next::end;
  // The request has been echoed, but the line closes before anything is erased.
  if (faults_.format_keeps_sessions) return Next::end;
  static constexpr std::uint8_t kYes[4] = {'y', 'e', 's', 0};
  // Without "yes" and its zero byte at payload offset 32, the request is only echoed.
  if (std::memcmp(frame.payload.data() + 32, kYes, 4) != 0) return Next::go_on;
  Millis duration{0};
  {
    std::lock_guard lock(dash_.mu_);
    duration = dash_.config_.format_duration;
  }
  // Comes before the erase, so an interrupted format leaves the sessions in place.
  if (!dash_.pause(duration, epoch_)) return Next::end;
  dash_.erase_sessions();
  return send(format_done_frame()) ? Next::go_on : Next::end;
}

Conversation::Next Conversation::on_edit(const wire::Frame& frame) {
  // Skips the first 4 payload bytes: an edit announced as 120 bytes needs a payload of 124.
  const ByteView body = ByteView(frame.payload).subspan(4);
  // Like a MyChron 6: an edit that was not announced (or announced with another size)
  // is ignored without a word.
  if (!prep_size_ || *prep_size_ != body.size()) {
    dash_.note([](DashRecord& r) { ++r.edits_dropped; });
    prep_size_.reset();
    return Next::go_on;
  }
  // One announcement covers one edit, whatever happens to it next.
  prep_size_.reset();
  if (faults_.hang_up_on_edit) return Next::end;
  // An ignored edit still gets the normal success reply, so the client can find out only by
  // reading back.
  if (!faults_.ignore_edits) dash_.apply_edit(parse_edit_body(body));
  return send(wire::frame(wire::kStcp, Bytes(4, 0))) ? Next::go_on : Next::end;
}

}  // namespace zek::sim
