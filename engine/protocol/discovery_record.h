#pragma once

// One parsed AiM UDP discovery reply: what a dash says about itself on port 36002.

#include <string>

namespace zek {

struct DiscoveryRecord {
  std::string ip;           // the address inside the reply (bytes 8-11)
  std::string model;        // second "-" field of the identity text ("AiM-model-serial")
  std::string serial;       // third such field
  std::string device_name;  // the Device Name set in Race Studio 3
  std::string driver_name;  // same text as device_name (older readers use this key)
  std::string mac;          // "00:11:22:33:44:55", upper-case hexadecimal
  std::string full_id;      // the whole identity text
  bool operator==(const DiscoveryRecord&) const = default;
};

}  // namespace zek
