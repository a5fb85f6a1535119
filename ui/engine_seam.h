#pragma once

// Stand-in for the engine until its class lands: only what the window frame reads today
// (the configuration and its save, the presence stop at close).

#include <nlohmann/json.hpp>

namespace zek {

class MychronDownloader {
 public:
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  void _save_config() {}
  void stop_presence() {}
};

}  // namespace zek
