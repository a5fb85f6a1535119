/*
 * Inflates zlib data piece by piece, judges whether a stream is complete, and converts a whole
 * ".xrz" into its ".xrk". StreamInflater carries the zlib state from one feed to the next and
 * hands output to a callback through a fixed buffer; the checker runs it without a callback and
 * reads only its status. The conversion feeds file blocks through the inflater into an atomic
 * writer and stops at the size limit. It commits only after its failure checks have passed.
 */
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "mychron/xrk.h"
#include "platform/atomic_file.h"

namespace zek {

// ready records that inflateInit succeeded, so the destructor calls inflateEnd only on an
// initialised stream.
struct StreamInflater::State {
  z_stream z{};
  bool ready = false;
};

StreamInflater::StreamInflater() : z_(std::make_unique<State>()) {
  if (inflateInit(&z_->z) == Z_OK) {
    z_->ready = true;
  } else {
    // With this status feed returns at once and never hands the uninitialised stream to inflate.
    status_ = Status::error;
    error_ = "cannot start the inflater";
  }
}

StreamInflater::~StreamInflater() {
  if (z_->ready) inflateEnd(&z_->z);
}

StreamInflater::Status StreamInflater::feed(ByteView piece, const Sink& sink) {
  if (status_ != Status::more) return status_;
  // Reused on every round of the loop, so a sink must use or copy its bytes before it returns.
  std::array<std::uint8_t, 262144> out;
  z_stream& z = z_->z;
  z.next_in = const_cast<Bytef*>(piece.data());
  // Pieces are at most a few MiB; zlib counts input in 32 bits.
  std::size_t left = piece.size();
  z.avail_in = 0;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      const uInt take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      // Only the count needs refilling: zlib advances next_in itself. A 3 GiB piece goes in as
      // three takes of 1 GiB.
      z.avail_in = take;
      left -= take;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > 0 && sink) sink(ByteView(out.data(), produced));
    if (rc == Z_STREAM_END) {
      status_ = Status::end;
      break;
    }
    // Not a failure: the status stays more, and the next feed resumes where this one stopped. An
    // empty piece ends here too.
    if (rc == Z_BUF_ERROR) {
      // No progress possible: the stream wants input this piece no longer has.
      if (z.avail_in == 0 && left > 0) continue;
      break;
    }
    // This also catches a stream that asks for a preset dictionary. Where zlib leaves no message,
    // the return code becomes the text.
    if (rc != Z_OK) {
      status_ = Status::error;
      error_ = z.msg ? z.msg : "inflate error " + std::to_string(rc);
      break;
    }
    // A full output buffer may leave more output inside zlib even without new input.
    if (z.avail_in == 0 && left == 0 && z.avail_out != 0) break;
  }
  // The piece belongs to the caller, so no pointer into it is kept after the call.
  z.next_in = nullptr;
  z.avail_in = 0;
  return status_;
}

void ZlibStreamChecker::feed(ByteView piece) { inflater_.feed(piece, {}); }

StreamState ZlibStreamChecker::state() const {
  switch (inflater_.status()) {
    case StreamInflater::Status::end: return StreamState::ok;
    case StreamInflater::Status::error: return StreamState::corrupt;
    case StreamInflater::Status::more: return StreamState::truncated;
  }
  return StreamState::corrupt;
}

namespace {

// Calls f(block) for every block of the file; raises when it cannot be read.
template <class F>
void for_each_block(const std::filesystem::path& path, F&& f) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  Bytes block(XRZ_BLOCK_SIZE);
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // The last, short read sets the stream's fail state but still delivers bytes, so they are
    // handled before the loop condition is tested again.
    const std::streamsize n = in.gcount();
    if (n > 0 && !f(ByteView(block.data(), static_cast<std::size_t>(n)))) return;
  }
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
}

}  // namespace

StreamState zlib_stream_state(const std::filesystem::path& path) {
  ZlibStreamChecker checker;
  try {
    for_each_block(path, [&](ByteView block) {
      checker.feed(block);
      return checker.state() == StreamState::truncated;  // keep reading while undecided
    });
  } catch (const std::exception&) {
    return StreamState::corrupt;
  }
  // An empty file feeds nothing and so counts as truncated, not corrupt.
  return checker.state();
}

std::uint64_t xrk_size_limit(std::uint64_t xrz_size, std::optional<std::uint64_t> free_bytes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The division guards the multiplication against overflow. An ".xrz" of 100,000 bytes gives
  // 10,000,000, below the floor, so the limit becomes 16,777,216.
  const std::uint64_t by_ratio =
      xrz_size > kMax / XRK_MAX_INFLATE_RATIO ? kMax : xrz_size * XRK_MAX_INFLATE_RATIO;
  std::uint64_t limit = std::max(by_ratio, XRK_MIN_SIZE_LIMIT);
  // With 5,000,000 bytes free, that same file gets 4,900,000. When the free space does not exceed
  // the ".xrz", the limit is 0 instead of a wrapped-around huge number.
  if (free_bytes) limit = std::min(limit, *free_bytes > xrz_size ? *free_bytes - xrz_size : 0);
  return limit;
}

std::optional<std::uint64_t> free_space_at(const std::filesystem::path& folder) {
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current folder.
  const auto info = std::filesystem::space(folder.empty() ? "." : folder, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

std::string xrk_limit_text(std::uint64_t limit) {
  // Megabytes are counted as 1,000,000 bytes here, so the 16 MiB floor prints as 16.8 MB.
  return fmt::format(
      "the inflated session passes {:.1f} MB ({} times its .xrz, or the free disk space), far "
      "more than a real session holds \xe2\x80\x94 kept as .xrz",
      static_cast<double>(limit) / 1e6, XRK_MAX_INFLATE_RATIO);
}

std::filesystem::path xrk_path_for(const std::filesystem::path& xrz) {
  std::filesystem::path xrk = xrz;
  // Only the last extension changes: "a.b.xrz" becomes "a.b.xrk".
  xrk.replace_extension(".xrk");
  return xrk;
}

std::filesystem::path inflate_xrz_to_xrk(const std::filesystem::path& xrz) {
  const std::filesystem::path xrk = xrk_path_for(xrz);
  platform::AtomicFileWriter writer;
  if (auto s = writer.open(xrk, ".part"); !s) throw std::runtime_error(s.error);
  std::error_code ec;
  const auto xrz_size = std::filesystem::file_size(xrz, ec);
  // An unknown size counts as 0, which leaves the 16 MiB floor or the free space as the bound.
  const std::uint64_t limit = xrk_size_limit(ec ? 0 : static_cast<std::uint64_t>(xrz_size),
                                             free_space_at(xrk.parent_path()));
  StreamInflater inflater;
  platform::FileStatus write_status;
  bool over = false;
  const auto sink = [&](ByteView out) {
    // The inflater finishes its current block even after a refusal, so later output of that block
    // is dropped here.
    if (over || !write_status) return;
    // Tested before writing, so the file never passes the limit; output that lands exactly on it
    // is accepted.
    if (writer.bytes_written() + out.size() > limit) {
      over = true;
      return;
    }
    write_status = writer.write(out.data(), out.size());
  };
  for_each_block(xrz, [&](ByteView block) {
    inflater.feed(block, sink);
    return !over && write_status.ok && inflater.status() == StreamInflater::Status::more;
  });
  // The inflater knows nothing of refused or failed writes and may report a good end, so these two
  // outcomes are checked before its status.
  if (over) throw std::runtime_error(xrk_limit_text(limit));
  if (!write_status) throw std::runtime_error(write_status.error);
  if (inflater.status() == StreamInflater::Status::error)
    throw std::runtime_error("Error while decompressing data: " + inflater.error_text());
  // A cut-off stream still gives everything before the cut; nothing at all is a failure.
  if (writer.bytes_written() == 0) throw std::runtime_error("no recoverable data in .xrz");
  if (auto s = writer.commit(); !s) throw std::runtime_error(s.error);
  return xrk;
}

}  // namespace zek
