// Builds destination paths from fuzzed dash texts (driver, vehicle, file name, best lap,
// date, hour, track) and settings: every result must stay inside the output folder, with
// every level a valid name, and the file name ending in the session kind's suffix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/store/dest_path.h"
#include "engine/store/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> f;
  std::size_t pos = 0;
  while (f.size() < 10) {
    auto nl = text.find('\n', pos);
    f.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  f.resize(10);
  zek::SessionInfo s;
  s.driver = f[0];
  s.vehicle = f[1];
  s.filename = f[2];
  s.best_time = f[3];
  s.date = f[4];
  s.hour = f[5];
  s.track = f[6];
  zek::MychronDevice d("10.0.0.1");
  d.driver_name = f[7];
  d.metadata["veicolo"] = f[8];
  const std::filesystem::path root = "/out";
  for (const char* type : {"mychron", "unigo"}) {
    for (zek::SaveMode mode : {zek::SaveMode::standard, zek::SaveMode::custom}) {
      d.kind = zek::device_kind_from(type);
      zek::DestSettings settings;
      settings.save_mode = mode;
      settings.custom_parts = {"championship", "round", "track", "session_name", "driver", "date"};
      settings.championship = f[9];
      settings.round = f[9];
      settings.session_label = f[1];
      settings.track = f[6];
      auto p = zek::build_dest_path(root, settings, d, s);
      auto rel = p.lexically_relative(root);
      if (rel.empty()) std::abort();
      for (const auto& part : rel) {
        std::string name = zek::path_to_utf8(part);
        if (name.empty() || name == "." || name == ".." || name.size() > zek::MAX_NAME_BYTES ||
            name.find_first_of("/\\:*?\"<>|") != std::string::npos ||
            zek::is_reserved_device_name(name) || name.back() == ' ')
          std::abort();
      }
      // A filed session ends in its kind's suffix, whatever the device listed.
      const std::string suffix = std::string(type) == "unigo" ? ".uni" : ".xrz";
      if (zek::path_to_utf8(p.extension()) != suffix || !zek::is_filed_session_name(p))
        std::abort();
    }
  }
  (void)zek::round_folder_name(f[9]);
  (void)zek::mychron_compact_datetime(f[4], f[5]);
  (void)zek::casefold(text);
  return 0;
}
