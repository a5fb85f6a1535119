#pragma once

// What the dash conversations (listing, download, settings, format) share around a socket:
// a connect and a send that answer with a Result, so each conversation handles every socket
// failure in one place.

#include <string>

#include "platform/bytes.h"
#include "platform/result.h"
#include "platform/tcp_socket.h"

namespace zek {

// The failure of a socket call: its kind and text ("[Errno 111] Connection refused", ...).
Failure socket_failure(platform::IoStatus status, int error_code);

// Connects to the dash's protocol port.
Result<platform::TcpStream> connect_dash(const std::string& ip, double timeout_s);
// Sends every byte.
Result<> send_all(platform::TcpStream& sock, ByteView data, double timeout_s);

}  // namespace zek
