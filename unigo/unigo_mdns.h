#pragma once

// Finding UNIGO ONE units by mDNS: a PTR query for the unit's two service names sent to
// 224.0.0.251:5353 on each interface, and every response that names a Unipro service or
// host taken as a candidate address. Candidates are only hints: callers confirm each with
// unigo_probe before relying on it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace zek::unigo {

inline constexpr const char* MDNS_GROUP = "224.0.0.251";
inline constexpr std::uint16_t MDNS_PORT = 5353;
inline const std::vector<std::string> UNIGO_MDNS_SERVICES = {"_uniprohttp._tcp.local",
                                                             "_unipro-laptimer._tcp.local"};
// What a Unipro answer contains: either service label with its length byte, or the host
// name prefix the units use.
inline constexpr std::array<std::string_view, 3> UNIGO_MDNS_MARKERS = {
    std::string_view("\x0b_uniprohttp", 12), std::string_view("\x10_unipro-laptimer", 17),
    std::string_view("unigo-", 6)};

inline constexpr double MDNS_LISTEN_S = 2.0;          // default listening time
inline constexpr double MDNS_QUERY_INTERVAL_S = 0.7;  // a query goes out this often
inline constexpr double MDNS_RECV_TIMEOUT_S = 0.2;    // receive wait between checks
inline constexpr std::size_t MDNS_MAX_DATAGRAM = 4096;
// Candidates kept from one listening, at most: each costs an HTTP probe, and anyone on the
// network may answer (from many addresses).
inline constexpr std::size_t MDNS_MAX_CANDIDATES = 32;

// DNS wire form: each dot-separated label as a length byte and its characters, then a zero
// byte. Throws std::invalid_argument for a label longer than 63 bytes.
Bytes _encode_dns_name(std::string_view dotted);

// A standard query (id 0, flags 0) with one PTR question per service; the class reads
// 80 01 instead of 00 01 when unicast replies are asked for. 73 bytes for the two defaults.
Bytes build_mdns_query(const std::vector<std::string>& services = UNIGO_MDNS_SERVICES,
                       bool unicast_reply = false);

// True for an mDNS response (not a query, including our own looping back) that carries one
// of the Unipro markers anywhere.
bool is_unigo_mdns_response(ByteView datagram);

// The datagram socket the discovery speaks through; the default wraps the platform's
// multicast socket, tests hand in their own.
class MdnsSocket {
 public:
  struct Received {
    enum class Status { datagram, timeout, error } status = Status::error;
    std::size_t bytes = 0;
    std::string from_ip;
  };
  virtual ~MdnsSocket() = default;
  virtual void allow_reuse() = 0;  // address and port reuse where possible; errors ignored
  virtual bool bind_any(std::uint16_t port) = 0;
  virtual bool join_group(const std::string& group, const std::string& iface_ip) = 0;
  virtual bool set_multicast_interface(const std::string& iface_ip) = 0;
  virtual bool send_to(ByteView data, const std::string& ip, std::uint16_t port) = 0;
  virtual Received receive(std::uint8_t* buffer, std::size_t max_bytes,
                           std::chrono::milliseconds timeout) = 0;
};
// Returns nullptr when no socket can be made.
using MdnsSocketFactory = std::function<std::unique_ptr<MdnsSocket>()>;
std::unique_ptr<MdnsSocket> default_mdns_socket();

// Listens for listen_s seconds (or until cancelled() turns true), querying every 0.7 s
// through each of the local interface addresses (the default route when none are given),
// and returns the senders of Unipro responses that `accept` takes (all when it is empty),
// the first MDNS_MAX_CANDIDATES of them. Never throws: errors end the listening and the
// candidates so far are returned.
std::set<std::string> unigo_mdns_discover(
    double listen_s = MDNS_LISTEN_S, const std::function<bool()>& cancelled = {},
    const std::vector<std::string>& iface_ips = {}, const MdnsSocketFactory& socket_factory = {},
    const std::function<bool(const std::string& sender)>& accept = {});

}  // namespace zek::unigo
