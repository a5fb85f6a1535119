/*
 * Turns the socket layer's status and error number into the Result and Failure values a
 * conversation returns. Connect and send both pass a bad outcome to socket_failure, which picks
 * kind and text separately, so the two calls report the same condition alike.
 */
#include "mychron/transfer_io.h"

#include <system_error>

#include "mychron/stcp.h"

namespace zek {
namespace {

FailureKind socket_failure_kind(platform::IoStatus status) {
  switch (status) {
    case platform::IoStatus::timeout: return FailureKind::timeout;
    case platform::IoStatus::refused: return FailureKind::refused;
    case platform::IoStatus::reset: return FailureKind::reset;
    // An orderly close is kept apart from a reset; a status without its own case falls to os.
    case platform::IoStatus::closed: return FailureKind::aborted;
    default: return FailureKind::os;
  }
}

std::string socket_error_text(platform::IoStatus status, int error_code) {
  // The system's message needs a real error number. For another status, or number 0, the text
  // comes from the status alone.
  if (status == platform::IoStatus::error && error_code != 0)
    return "[Errno " + std::to_string(error_code) + "] " +
           std::system_category().message(error_code);
  return platform::to_string(status);
}

}  // namespace

Failure socket_failure(platform::IoStatus status, int error_code) {
  return {socket_failure_kind(status), socket_error_text(status, error_code)};
}

Result<platform::TcpStream> connect_dash(const std::string& ip, double timeout_s) {
  platform::ensure_sockets_initialised();
  auto r = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  if (!r) return socket_failure(r.status, r.error_code);
  return std::move(*r.stream);
}

Result<> send_all(platform::TcpStream& sock, ByteView data, double timeout_s) {
  auto r = sock.send_all(data, platform::from_seconds(timeout_s));
  if (!r.ok()) return socket_failure(r.status, r.error_code);
  return {};
}

}  // namespace zek
