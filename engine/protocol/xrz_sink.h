#pragma once

// The one pass over a session while its chunks arrive from the dash: every chunk is judged
// as part of the zlib stream and inflated into "<name>.xrk.part" at once, so when the last
// chunk is in, only the syncs and renames remain. Nothing reads the ".xrz" back.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/protocol/xrk.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace zek {

class XrzSink {
 public:
  // Starts "<xrk>.part" beside the ".xrz" destination. A file that cannot be written fails
  // the conversion, never the download: the reason is kept and raised by commit_xrk.
  explicit XrzSink(const std::filesystem::path& xrz);
  XrzSink(const XrzSink&) = delete;
  XrzSink& operator=(const XrzSink&) = delete;

  // The next chunk of the ".xrz", in order.
  void feed(ByteView chunk);
  // The verdict on the bytes fed so far, as zlib_stream_state gives it for the same file.
  StreamState state() const;
  // Syncs the ".xrk" and renames it into place; its path. Raises std::runtime_error with
  // the reason inflate_xrz_to_xrk would give for the same stream when nothing usable came
  // out or a file operation failed (the ".xrk.part" is gone then).
  std::filesystem::path commit_xrk();
  // Removes the ".xrk.part" (a failed transfer or a stream that does not decompress).
  void discard();

 private:
  std::filesystem::path xrk_;
  platform::AtomicFileWriter writer_;
  StreamInflater inflater_;
  std::optional<std::string> write_error_;  // the first file failure; output dropped since
};

// How a conversion went, said the same way wherever one runs: on success "Converted to
// XRK", the ".xrz" removed, "Removed source XRZ", and the ".xrk" path; when `convert`
// raises, the warning and absent (the ".xrz" stays).
std::optional<std::filesystem::path> report_xrk_conversion(
    const std::filesystem::path& xrz, const std::function<std::filesystem::path()>& convert);

}  // namespace zek
