// The OS-neutral half of the multicast socket: ownership. udp_multicast_posix.cpp and
// udp_multicast_win32.cpp hold the system calls.

#include "platform/udp_multicast.h"

namespace zek::platform {

UdpMulticastSocket::~UdpMulticastSocket() { close(); }

UdpMulticastSocket::UdpMulticastSocket(UdpMulticastSocket&& other) noexcept
    : handle_(other.handle_) {
  other.handle_ = -1;
}

UdpMulticastSocket& UdpMulticastSocket::operator=(UdpMulticastSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace zek::platform
