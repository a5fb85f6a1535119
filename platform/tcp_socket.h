#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace zek::platform {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// How a socket call ended. Timeouts, the peer closing, resets and refusals are
// ordinary outcomes of talking to a dash, never exceptions.
enum class IoStatus {
  ok,
  timeout,
  closed,   // orderly end of stream
  reset,    // connection reset or aborted by the peer or the network
  refused,  // connect refused
  error,    // anything else (see error_code)
};

const char* to_string(IoStatus status);

struct IoResult {
  std::size_t bytes = 0;
  IoStatus status = IoStatus::ok;
  int error_code = 0;  // errno / WSAGetLastError when status is error, else 0
  bool ok() const { return status == IoStatus::ok; }
};

// Seconds as a duration, so protocol constants can stay in seconds like the dash docs.
inline std::chrono::milliseconds from_seconds(double seconds) {
  if (seconds <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0 + 0.5));
}

// A connected TCP stream. Move-only; closes on destruction.
class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  struct ConnectResult;
  // Connects to ip:port within the timeout. ip is dotted IPv4 text.
  static ConnectResult connect(const std::string& ip, std::uint16_t port,
                               std::chrono::milliseconds timeout);
  // Same, but binds the local end to local_ip first (the simulator and tests
  // speak from a chosen loopback address).
  static ConnectResult connect_from(const std::string& local_ip, const std::string& ip,
                                    std::uint16_t port, std::chrono::milliseconds timeout);

  bool is_open() const;
  void close();
  // Half-close of the sending side; the peer sees end of stream.
  void shutdown_send();
  // True when the peer has closed its side: its end of stream is queued here, even behind
  // unread data where the system can tell (Linux); elsewhere only once nothing is unread.
  // Never blocks and reads nothing, so another thread may call it while one reads.
  bool peer_closed() const;

  // The per-call receive timeout that recv() uses when no deadline is given;
  // mirrors a blocking socket's timeout setting.
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Sends every byte or fails. Each wait for buffer space is bounded by the timeout.
  IoResult send_all(ByteView data);
  IoResult send_all(ByteView data, std::chrono::milliseconds timeout);

  // Waits up to the socket timeout for data, then reads at most max_bytes.
  // bytes == 0 with status closed means end of stream.
  IoResult recv(std::uint8_t* buffer, std::size_t max_bytes);
  IoResult recv(std::uint8_t* buffer, std::size_t max_bytes, std::chrono::milliseconds timeout);
  IoResult recv_until(std::uint8_t* buffer, std::size_t max_bytes, Deadline deadline);

  // Status of the last call that did not succeed (ok after a successful call).
  IoStatus last_status() const { return last_status_; }
  int last_error_code() const { return last_error_code_; }

  std::string peer_address() const;
  std::uint16_t local_port() const;
  std::string local_address() const;

  // Only for the listener that accepted it.
  explicit TcpStream(std::intptr_t handle);

 private:
  IoResult record(IoResult result);
  std::intptr_t handle_ = -1;
  std::chrono::milliseconds timeout_{10000};
  IoStatus last_status_ = IoStatus::ok;
  int last_error_code_ = 0;
};

struct TcpStream::ConnectResult {
  std::optional<TcpStream> stream;
  IoStatus status = IoStatus::ok;
  int error_code = 0;
  explicit operator bool() const { return stream.has_value(); }
};

// A listening TCP socket with address reuse.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds ip:port (port 0 picks a free one) and listens. Empty on failure;
  // error_code receives the OS error.
  static std::optional<TcpListener> listen(const std::string& ip, std::uint16_t port,
                                           int backlog = 16, int* error_code = nullptr);

  // Waits up to the timeout for a connection. Empty on timeout or when closed.
  std::optional<TcpStream> accept(std::chrono::milliseconds timeout);
  std::uint16_t port() const;
  bool is_open() const;
  void close();

 private:
  std::intptr_t handle_ = -1;
};

// One-time process set-up of the socket layer (WSAStartup on Windows, SIGPIPE off elsewhere).
void ensure_sockets_initialised();

}  // namespace zek::platform
