// The OS-neutral half of the TCP layer: ownership, result bookkeeping and the overloads that
// only pick a deadline. tcp_socket_posix.cpp and tcp_socket_win32.cpp hold the system calls.

#include "platform/tcp_socket.h"

namespace zek::platform {

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept
    : handle_(other.handle_),
      timeout_(other.timeout_),
      last_status_(other.last_status_),
      last_error_code_(other.last_error_code_) {
  // The source gives up the handle, so only one object owns the socket and closes it.
  other.handle_ = -1;
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // Without this test, assigning a stream to itself would close the socket it is meant to keep.
  if (this != &other) {
    // The socket held so far is closed before its handle is overwritten, or it would leak.
    close();
    handle_ = other.handle_;
    timeout_ = other.timeout_;
    last_status_ = other.last_status_;
    last_error_code_ = other.last_error_code_;
    other.handle_ = -1;
  }
  return *this;
}

TcpStream::ConnectResult TcpStream::connect(const std::string& ip, std::uint16_t port,
                                            std::chrono::milliseconds timeout) {
  return connect_from({}, ip, port, timeout);
}

// Keeps the outcome for later queries and returns it unchanged, so a caller can wrap its return
// value in this.
IoResult TcpStream::record(IoResult result) {
  last_status_ = result.status;
  last_error_code_ = result.error_code;
  return result;
}

IoResult TcpStream::send_all(ByteView data) { return send_all(data, timeout_); }

IoResult TcpStream::recv(std::uint8_t* buffer, std::size_t max_bytes) {
  return recv(buffer, max_bytes, timeout_);
}

IoResult TcpStream::recv(std::uint8_t* buffer, std::size_t max_bytes,
                         std::chrono::milliseconds timeout) {
  // The limit becomes a fixed point in time here: 200 ms requested at time T means T + 200 ms,
  // however many waits follow.
  return recv_until(buffer, max_bytes, Clock::now() + timeout);
}

// The texts are string literals, so callers must not free them.
const char* to_string(IoStatus status) {
  switch (status) {
    case IoStatus::ok: return "ok";
    case IoStatus::timeout: return "timed out";
    case IoStatus::closed: return "connection closed";
    case IoStatus::reset: return "connection reset";
    case IoStatus::refused: return "connection refused";
    case IoStatus::error: return "socket error";
  }
  // Reached only by a value outside the cases above.
  return "socket error";
}

TcpListener::~TcpListener() { close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

// Follows the same order as the stream's move: close the old socket, take the handle, empty the
// source.
TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace zek::platform
