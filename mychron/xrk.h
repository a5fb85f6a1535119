#pragma once

// The session files: a dash's ".xrz" is one zlib stream whose inflated bytes are the
// ".xrk" the user opens. Everything here streams in blocks, so memory stays flat for any
// session size; every file it writes appears complete or not at all.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/bytes.h"
#include "platform/result.h"

namespace zek {

inline constexpr std::size_t XRZ_BLOCK_SIZE = 1048576;  // read size of checks and conversion

// Inflates one zlib stream fed in pieces. Output goes to the sink as it is produced; data
// after the end of the stream is ignored.
class StreamInflater {
 public:
  enum class Status { more, end, error };
  using Sink = std::function<void(ByteView)>;

  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Status after this piece: more (the stream goes on), end, or error (damaged data).
  // Once end or error, further pieces change nothing.
  Status feed(ByteView piece, const Sink& sink);
  Status status() const { return status_; }
  const std::string& error_text() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> z_;
  Status status_ = Status::more;
  std::string error_;
};

// What a downloaded stream holds: complete, valid so far but without its end marker (the
// recording was cut off on the dash), or damaged (the inflater failed).
enum class StreamState { ok, truncated, corrupt };

// Judges a stream fed in pieces.
class ZlibStreamChecker {
 public:
  void feed(ByteView piece);
  StreamState state() const;

 private:
  StreamInflater inflater_;
};

// The stream state of a file; corrupt also when it cannot be read.
StreamState zlib_stream_state(const std::filesystem::path& path);

// The most a session's ".xrk" may take. A real session inflates to a few times its ".xrz";
// a stream built to fill the disk (a zip bomb: a thousand times its size) stops at this bound,
// which is far above any real file but never more than the disk can spare.
inline constexpr std::uint64_t XRK_MAX_INFLATE_RATIO = 100;
inline constexpr std::uint64_t XRK_MIN_SIZE_LIMIT = 16u << 20;
// max(100 × the ".xrz", 16 MiB), and at most the free space left once the ".xrz" is written.
std::uint64_t xrk_size_limit(std::uint64_t xrz_size, std::optional<std::uint64_t> free_bytes);
// The space available to this program in the folder; absent when it cannot be asked.
std::optional<std::uint64_t> free_space_at(const std::filesystem::path& folder);
// The reason a conversion gives when the output passed the bound.
std::string xrk_limit_text(std::uint64_t limit);

// The ".xrk" path of an ".xrz" path.
std::filesystem::path xrk_path_for(const std::filesystem::path& xrz);

// Writes the inflated ".xrz" to its ".xrk" sibling (through "<name>.xrk.part") and returns
// the ".xrk" path; raises std::runtime_error with the reason when nothing usable comes out,
// the output passes xrk_size_limit, or a file operation fails. Does not remove the ".xrz".
std::filesystem::path inflate_xrz_to_xrk(const std::filesystem::path& xrz);

// Replaces the payload of the last "<hVTY\0" frame (the session label in force) with the
// label, characters outside ASCII as "?". "VTY -> 'label'", or the failure with its reason;
// the file is replaced atomically or left as it was.
Result<std::string> rewrite_xrk_venue_type(const std::filesystem::path& xrk,
                                           const std::string& label);

// The label as the dash stores it: ASCII, every other character as "?".
std::string ascii_label(std::string_view utf8);

}  // namespace zek
