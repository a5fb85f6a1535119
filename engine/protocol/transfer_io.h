#pragma once

// What the dash conversations (listing, download, settings, format) share around a socket:
// one error type that carries its class name for the connection log, and a connect and a
// send that raise it, so each conversation handles every socket failure in one place.

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek {

// A socket or file failure inside a conversation. `type_name` is the class of the failure
// as the connection log records it ("ConnectionRefusedError", "TimeoutError",
// "PermissionError", "OSError", ...); `permission` marks a file another program holds.
class DashIoError : public std::runtime_error {
 public:
  DashIoError(std::string type_name, const std::string& message, bool permission = false)
      : std::runtime_error(message), type_name_(std::move(type_name)), permission_(permission) {}
  const std::string& type_name() const { return type_name_; }
  bool permission() const { return permission_; }

 private:
  std::string type_name_;
  bool permission_;
};

// The text and class name of a failed socket call.
std::string socket_error_text(platform::IoStatus status, int error_code);
std::string socket_error_type(platform::IoStatus status);

// Connects to the dash's protocol port; raises DashIoError when it cannot.
platform::TcpStream connect_dash(const std::string& ip, double timeout_s);
// Sends every byte; raises DashIoError when the socket fails.
void send_or_raise(platform::TcpStream& sock, ByteView data, double timeout_s);

}  // namespace zek
