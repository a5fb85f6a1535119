#pragma once

// Many TCP connections on one thread: connections whose every call returns at once, and one
// wait for whichever of them can move on (poll() on POSIX, WSAPoll on Windows). A sweep of a
// subnet keeps hundreds of probes in flight this way without a thread per address.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek::platform {

// A TCP connection that never blocks. Move-only; closes on destruction.
class PolledTcp {
 public:
  PolledTcp() = default;
  ~PolledTcp();
  PolledTcp(PolledTcp&& other) noexcept;
  PolledTcp& operator=(PolledTcp&& other) noexcept;
  PolledTcp(const PolledTcp&) = delete;
  PolledTcp& operator=(const PolledTcp&) = delete;

  // Starts connecting to ip:port (dotted IPv4). ok while the connect is under way; otherwise
  // the failure (refused, error), and the connection stays closed.
  IoResult start_connect(const std::string& ip, std::uint16_t port);
  // Once the poller has reported the connection writable or failed: how the connect ended.
  IoResult connect_outcome() const;
  // Sends what the system takes now: the bytes taken, status timeout when it took none.
  IoResult send_some(ByteView data);
  // Reads what has arrived: the bytes, closed at the orderly end, timeout when nothing is
  // there yet, reset or error otherwise.
  IoResult recv_some(std::uint8_t* buffer, std::size_t max_bytes);

  bool is_open() const { return handle_ != -1; }
  void close();
  std::intptr_t handle() const { return handle_; }

 private:
  std::intptr_t handle_ = -1;
};

// One connection to wait for: what it waits for goes in, what happened comes out.
struct PollItem {
  std::intptr_t handle = -1;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;  // an error or hang-up: the next call on it says which
};

// Waits at most `timeout` until one of the items can move on and marks each that can. The
// number of such items, 0 when the time ran out, -1 when the wait itself failed.
int poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout);

// Raises the soft limit on open descriptors towards `wanted` as far as the hard limit allows,
// never lowering it. The soft limit afterwards; where sockets are not counted against such a
// limit (Windows), the largest value.
std::uint64_t raise_descriptor_limit(std::uint64_t wanted);

}  // namespace zek::platform
