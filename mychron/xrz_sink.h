#pragma once

// The one pass over a session while its chunks arrive from the dash: every chunk is judged
// as part of the zlib stream and inflated into "<name>.xrk.part" at once, so when the last
// chunk is in, only the syncs and renames remain. Nothing reads the ".xrz" back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "mychron/dash_log.h"
#include "mychron/xrk.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace zek {

class XrzSink {
 public:
  // Starts "<xrk>.part" beside the ".xrz" destination. A file that cannot be written fails
  // the conversion, never the download: the reason is kept and raised by commit_xrk. Output
  // past `limit` bytes (see xrk_size_limit) stops the conversion the same way: the ".xrk.part"
  // goes at once and nothing more is inflated.
  explicit XrzSink(const std::filesystem::path& xrz,
                   std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
  XrzSink(const XrzSink&) = delete;
  XrzSink& operator=(const XrzSink&) = delete;

  // The next chunk of the ".xrz", in order.
  void feed(ByteView chunk);
  // The verdict on the bytes fed so far, as zlib_stream_state gives it for the same file.
  // Means nothing once over_limit(): the rest of the stream was never inflated.
  StreamState state() const;
  // The output passed the limit.
  bool over_limit() const { return over_limit_; }
  std::uint64_t limit() const { return limit_; }
  // Syncs the ".xrk" and renames it into place; its path. Raises std::runtime_error with
  // the reason inflate_xrz_to_xrk would give for the same stream when nothing usable came
  // out or a file operation failed (the ".xrk.part" is gone then).
  std::filesystem::path commit_xrk();
  // The same, with `before_rename` run on the finished "<xrk>.part" just before it takes
  // its name (a failure there is the callback's own: the file is renamed anyway).
  std::filesystem::path commit_xrk(
      const std::function<void(const std::filesystem::path& part)>& before_rename);
  // Removes the ".xrk.part" (a failed transfer or a stream that does not decompress).
  void discard();

 private:
  std::filesystem::path xrk_;
  platform::AtomicFileWriter writer_;
  StreamInflater inflater_;
  std::optional<std::string> write_error_;  // the first file failure; output dropped since
  std::uint64_t limit_;
  bool over_limit_ = false;
};

// How a conversion went, said the same way wherever one runs: on success "Converted to
// XRK", the ".xrz" removed, "Removed source XRZ", and the ".xrk" path; when `convert`
// raises, the warning and absent (the ".xrz" stays).
std::optional<std::filesystem::path> report_xrk_conversion(
    const std::filesystem::path& xrz, const std::function<std::filesystem::path()>& convert,
    DashLog& log);

}  // namespace zek
