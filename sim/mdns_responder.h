#pragma once

// The simulated lap timer's mDNS side: it answers PTR queries for "_uniprohttp._tcp.local"
// and "_unipro-laptimer._tcp.local" with a PTR, SRV, TXT and A record naming its address,
// sent from that address, by multicast to 224.0.0.251:5353, or straight back to the asker
// when the question asks for a unicast reply or comes from a port other than 5353.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zek::sim {

struct SimMdnsResponderConfig {
  std::string answer_ip = "127.0.1.100";   // the lap timer's address, announced and replied from
  std::string interface_ip = "127.0.0.1";  // joins the group and sends multicast through it
  std::string host_label = "unigo-one-0001";  // instance and host name ("….local")
  std::uint16_t port = 5353;       // where queries are heard
  std::uint16_t http_port = 80;    // announced in the SRV record
  bool silent = false;             // hears queries but never answers
};

struct SimMdnsQuery {
  std::string from_ip;
  std::uint16_t from_port = 0;
  std::vector<std::string> names;  // questions, dotted
  bool unicast_requested = false;  // any question had the unicast-response bit
  bool answered = false;
  bool answered_unicast = false;
};

class SimMdnsResponder {
 public:
  explicit SimMdnsResponder(SimMdnsResponderConfig config);
  ~SimMdnsResponder();  // stops
  SimMdnsResponder(const SimMdnsResponder&) = delete;
  SimMdnsResponder& operator=(const SimMdnsResponder&) = delete;

  // False when the query port cannot be bound or the group cannot be joined.
  bool start();
  void stop();  // returns within a receive wait (tens of milliseconds)
  std::vector<SimMdnsQuery> queries() const;  // only queries for the Unipro services

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zek::sim
