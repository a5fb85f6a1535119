/*
 * Converts a session to ".xrk" while its chunks arrive and puts the file in place on request. Each
 * chunk goes through the inflater into a ".part" file; a failed write, a passed limit or damaged
 * data is remembered, not thrown, until commit_xrk raises it. Separately, report_xrk_conversion
 * runs a given conversion, logs the outcome and turns an exception into an absent path.
 */
#include "mychron/xrz_sink.h"

#include <stdexcept>

#include "mychron/text.h"

namespace zek {

XrzSink::XrzSink(const std::filesystem::path& xrz, std::uint64_t limit)
    : xrk_(xrk_path_for(xrz)), limit_(limit) {
  if (auto s = writer_.open(xrk_, ".part"); !s) write_error_ = s.error;
}

void XrzSink::feed(ByteView chunk) {
  // Past the limit, later chunks are ignored and the state stays as that chunk left it. After a
  // write error inflating goes on without output, so the stream can still be judged.
  if (over_limit_ || inflater_.status() != StreamInflater::Status::more) return;
  inflater_.feed(chunk, [this](ByteView out) {
    if (write_error_ || over_limit_) return;
    if (writer_.bytes_written() + out.size() > limit_) {
      over_limit_ = true;
      writer_.discard();  // nothing half-written stays, and the disk is freed now
      return;
    }
    if (auto s = writer_.write(out.data(), out.size()); !s) {
      write_error_ = s.error;
      writer_.discard();  // the rest would be dropped anyway: free the disk now
    }
  });
  // A stream that does not decompress is discarded whole at the end of the transfer; its
  // half-written ".xrk" need not wait for that.
  if (inflater_.status() == StreamInflater::Status::error) writer_.discard();
}

StreamState XrzSink::state() const {
  switch (inflater_.status()) {
    case StreamInflater::Status::end:
      return StreamState::ok;
    case StreamInflater::Status::error:
      return StreamState::corrupt;
    case StreamInflater::Status::more:
      return StreamState::truncated;
  }
  return StreamState::corrupt;
}

std::filesystem::path XrzSink::commit_xrk() { return commit_xrk({}); }

std::filesystem::path XrzSink::commit_xrk(
    const std::function<void(const std::filesystem::path& part)>& before_rename) {
  // Limit and write failures come first: the inflater may have reached a good end while its output
  // was being dropped.
  if (over_limit_) {
    writer_.discard();
    throw std::runtime_error(xrk_limit_text(limit_));
  }
  if (write_error_) {
    writer_.discard();
    throw std::runtime_error(*write_error_);
  }
  if (inflater_.status() == StreamInflater::Status::error) {
    writer_.discard();
    throw std::runtime_error("Error while decompressing data: " + inflater_.error_text());
  }
  // A cut-off stream still gives everything before the cut; nothing at all is a failure.
  if (writer_.bytes_written() == 0) {
    writer_.discard();
    throw std::runtime_error("no recoverable data in .xrz");
  }
  if (!before_rename) {
    if (auto s = writer_.commit(); !s) throw std::runtime_error(s.error);
    return xrk_;
  }
  const std::filesystem::path part = writer_.temp_path();
  if (auto s = writer_.finish(); !s) throw std::runtime_error(s.error);
  // The callback works on the part file before it takes its final name, so a change it makes there
  // is already in the ".xrk" when that appears.
  before_rename(part);
  if (auto s = platform::replace_file(part, xrk_); !s) {
    std::error_code ec;
    // The error-code form does not throw on a failed removal, so the reason for the failed replace
    // is what gets raised.
    std::filesystem::remove(part, ec);
    throw std::runtime_error(s.error);
  }
  return xrk_;
}

void XrzSink::discard() { writer_.discard(); }

std::optional<std::filesystem::path> report_xrk_conversion(
    const std::filesystem::path& xrz, const std::function<std::filesystem::path()>& convert,
    DashLog& log) {
  try {
    const std::filesystem::path xrk = convert();
    log.line("convert.done", DashTone::plain,
             "\xe2\x86\x92 Converted to XRK: " + dash::utf8_of(xrk.filename()));
    // Reached only once convert has returned; if it throws, the ".xrz" stays.
    std::filesystem::remove(xrz);
    log.line("convert.source_removed", DashTone::plain,
             "\xe2\x86\x92 Removed source XRZ: " + dash::utf8_of(xrz.filename()));
    return xrk;
  } catch (const std::exception& e) {
    log.line("convert.failed", DashTone::warning,
             std::string("XRZ\xe2\x86\x92XRK conversion failed: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace zek
