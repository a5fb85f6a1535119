#include "engine/protocol/transfer_io.h"

#include <system_error>

#include "engine/protocol/stcp.h"

namespace zek {

std::string socket_error_text(platform::IoStatus status, int error_code) {
  // An error with code zero has no system message to look up, so it is described by its status, as
  // a timeout is.
  if (status == platform::IoStatus::error && error_code != 0)
    return "[Errno " + std::to_string(error_code) + "] " +
           std::system_category().message(error_code);
  return platform::to_string(status);
}

std::string socket_error_type(platform::IoStatus status) {
  switch (status) {
    case platform::IoStatus::timeout: return "TimeoutError";
    case platform::IoStatus::refused: return "ConnectionRefusedError";
    case platform::IoStatus::reset: return "ConnectionResetError";
    case platform::IoStatus::closed: return "ConnectionAbortedError";
    default: return "OSError";
  }
}

platform::TcpStream connect_dash(const std::string& ip, double timeout_s) {
  platform::ensure_sockets_initialised();
  auto r = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  if (!r) throw DashIoError(socket_error_type(r.status), socket_error_text(r.status, r.error_code));
  return std::move(*r.stream);
}

void send_or_raise(platform::TcpStream& sock, ByteView data, double timeout_s) {
  auto r = sock.send_all(data, platform::from_seconds(timeout_s));
  if (!r.ok()) throw DashIoError(socket_error_type(r.status), socket_error_text(r.status, r.error_code));
}

}  // namespace zek
