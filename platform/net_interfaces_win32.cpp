/*
 * Reads this computer's IPv4 adapters, gateways, outgoing address and host name from Windows. The
 * two adapter functions walk linked records that adapter_table fetches into one byte buffer; the
 * records point into that buffer, so it must outlive the walk. The functions that open sockets or
 * ask for host names call ensure_sockets_initialised first, because Winsock refuses such calls
 * until it has been started.
 */
#include "platform/net_interfaces.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/tcp_socket.h"
#include "platform/wide_text_win32.h"

// IP Helper variant: adapters by their friendly names (Wi-Fi, Ethernet 2), the names the
// kind rules read, and each adapter's own gateway list.
namespace zek::platform {
namespace {

using win32::narrow;

// A failed conversion leaves the zeroed buffer as it was and gives empty text, which
// list_default_gateways tests for.
std::string address_text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The adapter list, grown until it fits (the size can change between calls).
std::optional<std::vector<unsigned char>> adapter_table(ULONG flags) {
  // When the buffer is too small, Windows writes the needed size here and the next round allocates
  // that much. If 40000 bytes are needed, the first call with 16384 overflows and the second has
  // room, unless the list grew in between; after four tries the result is absent.
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<unsigned char> buffer(size);
    ULONG rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    // The records hold pointers into this buffer's storage. Returning moves the vector and keeps
    // that storage in place; a copy would leave the links aimed at freed memory.
    if (rc == NO_ERROR) return buffer;
    // Having no adapters is an answer rather than a failure: the empty table makes first_adapter
    // return null, so the callers' loops end at once.
    if (rc == ERROR_NO_DATA) return std::vector<unsigned char>{};
    if (rc != ERROR_BUFFER_OVERFLOW) return std::nullopt;
  }
  return std::nullopt;
}

const IP_ADAPTER_ADDRESSES* first_adapter(const std::vector<unsigned char>& table) {
  return table.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.data());
}

}  // namespace

std::optional<std::vector<AdapterAddress>> list_ipv4_adapters() {
  // The loop below reads unicast addresses alone, so the other kinds are left out to keep the
  // table small.
  auto table = adapter_table(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                             GAA_FLAG_SKIP_DNS_SERVER);
  if (!table) return std::nullopt;
  std::vector<AdapterAddress> out;
  for (auto* a = first_adapter(*table); a != nullptr; a = a->Next) {
    std::string name = narrow(a->FriendlyName);
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      if (u->PrefixOrigin == IpPrefixOriginWellKnown) continue;
      AdapterAddress entry;
      entry.ip = address_text(reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr);
      if (entry.ip == "127.0.0.1") continue;
      entry.prefix = u->OnLinkPrefixLength;
      entry.name = name;
      out.push_back(std::move(entry));
    }
  }
  return out;
}

std::map<std::string, std::string> list_default_gateways() {
  // Windows fills FirstGatewayAddress only when GAA_FLAG_INCLUDE_GATEWAYS is given; without it the
  // inner loop would find nothing.
  auto table = adapter_table(GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST |
                             GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  std::map<std::string, std::string> out;
  if (!table) return out;
  for (auto* a = first_adapter(*table); a != nullptr; a = a->Next) {
    std::string name = narrow(a->FriendlyName);
    // The name is the map's key, so a gateway without one could not be matched to its adapter.
    if (name.empty()) continue;
    for (auto* g = a->FirstGatewayAddress; g != nullptr; g = g->Next) {
      if (g->Address.lpSockaddr == nullptr || g->Address.lpSockaddr->sa_family != AF_INET) continue;
      std::string hop = address_text(reinterpret_cast<const sockaddr_in*>(g->Address.lpSockaddr)->sin_addr);
      // An all-zero hop names no router, so the search goes on to the adapter's next gateway
      // record.
      if (hop.empty() || hop == "0.0.0.0") continue;
      out.emplace(name, hop);  // first per adapter wins
      break;
    }
  }
  return out;
}

std::optional<std::string> local_address_toward(const std::string& ip, std::uint16_t port) {
  ensure_sockets_initialised();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) return std::nullopt;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return std::nullopt;
  std::optional<std::string> result;
  // For a datagram socket this sets the peer and makes Windows choose the source address; before
  // that getsockname has no address to report.
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    sockaddr_in local{};
    int len = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      result = address_text(local.sin_addr);
  }
  ::closesocket(s);
  return result;
}

std::vector<std::string> own_host_ipv4_addresses() {
  ensure_sockets_initialised();
  char name[256] = {};
  // Windows fails this call when the name does not fit instead of cutting it, and the result is
  // then empty.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0) return {};
  std::vector<std::string> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    // Loopback addresses are not filtered here, unlike in list_ipv4_adapters, and repeats are
    // kept.
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    out.push_back(address_text(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr));
  }
  ::freeaddrinfo(res);
  return out;
}

std::string own_host_name() {
  // gethostname belongs to Winsock on Windows, so even this plain query needs the library started.
  ensure_sockets_initialised();
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace zek::platform
