#include "engine/protocol/settings_text.h"

namespace zek {
namespace {

// A failure to reach the dash reads the same for every settings conversation.
std::string connection_text(const Failure& f) { return "connection error: " + f.message; }

}  // namespace

std::string metadata_read_text(const Result<MetadataRead>& read) {
  if (read) {
    if (!read->names_only) return {};
    return "dash has no sessions \xe2\x80\x94 only the device/driver name could be read; other "
           "fields show blank";
  }
  const Failure& f = read.failure();
  if (f.kind == FailureKind::unexpected) return "refresh raised: " + f.message;
  return f.message;  // the listing's own reason
}

std::string metadata_write_text(const Result<>& written) {
  if (written) return "metadata updated";
  const Failure& f = written.failure();
  switch (f.kind) {
    case FailureKind::encoding: return "unhandled exception: " + f.message;
    case FailureKind::handshake: return "handshake failed";
    case FailureKind::no_reply: return "no response to prep packet";
    case FailureKind::unconfirmed: return f.message;
    default: return connection_text(f);
  }
}

std::string format_text(const Result<>& formatted) {
  if (formatted) return "format complete";
  const Failure& f = formatted.failure();
  switch (f.kind) {
    case FailureKind::handshake: return "STCP handshake failed";
    case FailureKind::no_reply: return "no response to format command";
    case FailureKind::unconfirmed: return f.message;
    default: return connection_text(f);
  }
}

}  // namespace zek
