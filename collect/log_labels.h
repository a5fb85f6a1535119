#pragma once

// Small text helpers shared by the manual scan and auto mode for their log lines.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/protocol/records.h"

namespace zek {

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// How log lines call a dash that was just listed.
inline std::string listing_label(const MychronDevice& device) {
  return is_placeholder(device.driver_name) ? device.ip : device.driver_name;
}

inline std::string or_question(const std::string& name) { return name.empty() ? "?" : name; }

}  // namespace zek
