#include "platform/result.h"

namespace zek {

std::string_view failure_type_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::timeout: return "TimeoutError";
    case FailureKind::refused: return "ConnectionRefusedError";
    case FailureKind::reset: return "ConnectionResetError";
    case FailureKind::aborted: return "ConnectionAbortedError";
    case FailureKind::os: return "OSError";
    case FailureKind::permission: return "PermissionError";
    case FailureKind::encoding: return "EncodingError";
    case FailureKind::unexpected:
    case FailureKind::handshake:
    case FailureKind::no_reply:
    case FailureKind::listing:
    case FailureKind::stopped:
    case FailureKind::unconfirmed: return "Exception";
  }
  return "Exception";
}

}  // namespace zek
