// Parses a fuzzed history file and runs the history queries' shape checks over it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/store/config_rules.h"
#include "engine/store/download_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto history = zek::parse_history_text(text);
  if (!history) {
    if (history.failure().message.empty()) std::abort();  // a rejection always carries its reason
    return 0;
  }
  // Below this object a parsed history may hold values of any type, so each level is checked
  // before it is walked.
  const auto& downloaded = (*history)["downloaded"];
  if (!downloaded.is_object()) std::abort();
  for (const auto& [ip, files] : downloaded.items()) {
    if (!files.is_object()) continue;
    for (const auto& [name, record] : files.items()) {
      if (record.is_object() && record.contains("path") && record["path"].is_string())
        (void)record["path"].get<std::string>().size();
      // Every record, the earlier ones too, is the session its own fields describe.
      std::vector<const nlohmann::ordered_json*> records{&record};
      // Pointers suffice because nothing here changes the history; earlier entries are queued
      // whatever their type.
      if (record.is_object() && record.contains("earlier") && record["earlier"].is_array())
        for (const auto& e : record["earlier"]) records.push_back(&e);
      for (const auto* r : records) {
        zek::SessionIdentity own;
        // A record that is not an object skips this block and is still matched, against an empty
        // identity.
        if (r->is_object()) {
          // A missing or non-string field reads as empty, since get<std::string>() would throw on
          // another type.
          auto field = [r](const char* key) {
            auto it = r->find(key);
            return it != r->end() && it->is_string() ? it->get<std::string>() : std::string();
          };
          auto stored = r->find("size");
          // Zero, negative and non-integer sizes leave own.size unset; 9223372036854775808 does
          // too, as it turns negative in int64.
          if (stored != r->end() && stored->is_number_integer() &&
              stored->get<std::int64_t>() > 0)
            own.size = stored->get<std::int64_t>();
          own.date = zek::history_date(field("date"));
          own.hour = zek::history_hour(field("hour"));
          own.serial = field("serial");
          // An object that yields no size, date, hour or serial has nothing to be matched by.
          if (!own.size && own.date.empty() && own.hour.empty() && own.serial.empty()) continue;
        }
        if (!zek::history_record_matches(*r, own)) std::abort();
      }
    }
  }
  (void)zek::dump_state_json(*history);
  return 0;
}
