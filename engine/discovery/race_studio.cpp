/*
 * Decides whether a marked program is running by searching lower-cased executable names for known
 * substrings. The names come from a process snapshot; when taking it throws,
 * race_studio_running_fast falls back to running tasklist and parsing its CSV text. Both routes
 * end in rs3_in_process_list, and a failure of the tasklist route counts as not running. Nothing
 * is kept between calls.
 */
#include "engine/discovery/race_studio.h"

#include <system_error>

#include "platform/process.h"
#include "platform/process_info.h"
#include "engine/support/text.h"

namespace zek {
namespace {

// tasklist writes the console code page; reading it as Latin-1 maps every byte to one
// character, so nothing can fail to decode.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3), then 0xA9 (0x80 |
      // 0x29).
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string_view strip(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

bool rs3_in_process_list(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const std::string n = ascii_lower(name);
    for (auto marker : RS3_PROCESS_MARKERS)
      if (n.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> tasklist_names(std::string_view output) {
  std::vector<std::string> names;
  const std::string text = latin1_to_utf8(output);
  // The views below point into text, so it must outlive the loop; emplace_back copies each name
  // out.
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = strip(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty() || line.front() != '"') continue;
    // The line "a.exe","12" is cut to "a.exe and loses its leading quote below. Without a
    // separator the whole line is kept, less its outer quotes.
    auto name = line.substr(0, line.find("\",\""));
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    names.emplace_back(name);
  }
  return names;
}

bool is_race_studio_running() {
  try {
    auto r = platform::run_process({platform::system_program("tasklist.exe"), "/FO", "CSV", "/NH"},
                                   std::chrono::seconds(5));
    if (!r.ok()) return false;
    return rs3_in_process_list(tasklist_names(r.output));
  } catch (...) {
    return false;
  }
}

std::vector<std::string> process_names() {
  auto names = platform::running_process_names();
  if (!names)
    throw std::system_error(std::make_error_code(std::errc::io_error), "process snapshot failed");
  return std::move(*names);
}

bool race_studio_running_fast() {
  try {
    return rs3_in_process_list(process_names());
  } catch (...) {
    return is_race_studio_running();
  }
}

}  // namespace zek
