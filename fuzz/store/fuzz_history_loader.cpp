// Parses a fuzzed history file and runs the history queries' shape checks over it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/store/config_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto history = zek::parse_history_text(text, &error);
  if (!history) {
    if (error.empty()) std::abort();  // a rejection always carries its reason
    return 0;
  }
  const auto& downloaded = (*history)["downloaded"];
  if (!downloaded.is_object()) std::abort();
  for (const auto& [ip, files] : downloaded.items()) {
    if (!files.is_object()) continue;
    for (const auto& [name, record] : files.items()) {
      if (record.is_object() && record.contains("path") && record["path"].is_string())
        (void)record["path"].get<std::string>().size();
    }
  }
  (void)zek::dump_state_json(*history);
  return 0;
}
