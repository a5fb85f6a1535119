#pragma once

// zek-cli ping's question: which of these addresses answer, and as what kind of device.

#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/records.h"

namespace zek {

class MychronDownloader;

struct PingAnswer {
  std::string ip;
  bool answered = false;
  // The family the engine knows the address as (what answered, or an earlier probe), absent
  // when it knows none.
  std::optional<DeviceKind> kind;
};

// A quick ping of the addresses with the manual scan's timeout, one answer per address in
// the order given.
std::vector<PingAnswer> ping_addresses(MychronDownloader& engine,
                                       const std::vector<std::string>& ips);

}  // namespace zek
