/*
 * Splits session file names into date, hour, track, driver and championship, and tells real driver
 * names from placeholders. Parsing drops the suffix, splits on underscores, checks the first two
 * fields by length and digits, then assigns the rest by their count. A name that does not fit
 * returns the prepared row, with its five keys present but empty.
 */
#include "unigo/unigo_names.h"

#include <algorithm>

#include "unigo/text.h"

namespace zek::unigo {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with_uni(std::string_view s) {
  if (s.size() < 4) return false;
  auto tail = s.substr(s.size() - 4);
  // Setting bit 0x20 folds ASCII capitals to lower case, so ".UNI" matches too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'u' && (tail[2] | 0x20) == 'n' &&
         (tail[3] | 0x20) == 'i';
}

// Keeps empty fields: "a__b" gives "a", "" and "b", and empty input gives one empty part, so
// back() is valid on the result. The parts point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

UnigoRow empty_row() {
  return {{"date", ""}, {"hour", ""}, {"track_name", ""}, {"pilota", ""}, {"campionato", ""}};
}

// "Device_" followed by a dotted address: four groups of digits.
bool is_device_address_name(std::string_view name) {
  constexpr std::string_view prefix = "Device_";
  if (!name.starts_with(prefix)) return false;
  auto groups = split(name.substr(prefix.size()), '.');
  return groups.size() == 4 && std::all_of(groups.begin(), groups.end(), all_digits);
}

}  // namespace

UnigoRow parse_unigo_filename(std::string_view filename) {
  UnigoRow row = empty_row();
  std::string_view stem = filename;
  if (ends_with_uni(stem)) stem.remove_suffix(4);
  auto parts = split(stem, '_');

  bool trailing = false;
  if (parts.back().empty()) {  // "…_.uni": the unit wrote a separator before the suffix
    parts.pop_back();
    trailing = true;
  }
  // Date, time and two more fields are the minimum, so the middle part below has at least two
  // entries.
  if (parts.size() < 4) return row;
  if (parts[0].size() != 6 || !all_digits(parts[0])) return row;
  if (parts[1].size() != 4 || !all_digits(parts[1])) return row;

  std::vector<std::string_view> middle(parts.begin() + 2, parts.end());
  // Dropped only if two fields remain: "7_Track_Driver" loses the 7, while "7_Driver" keeps it as
  // the track.
  if (middle.size() > 2 && all_digits(middle.front())) middle.erase(middle.begin());  // counter

  std::string track, driver, championship;
  if (middle.size() == 3) {
    track = middle[0];
    driver = middle[1];
    championship = middle[2];
  } else if (middle.size() == 2) {
    track = middle[0];
    driver = middle[1];
  } else {
    // More fields than the grammar has: with the trailing "_" there is no telling which is
    // the driver; without it the driver is last and the extra tokens belong to the track.
    if (trailing) return row;
    // For example "a_b_c_d" gives driver "d" and track "a_b_c", with the underscores put back.
    driver = middle.back();
    for (std::size_t i = 0; i + 1 < middle.size(); ++i) {
      if (i) track += '_';
      track += middle[i];
    }
  }

  auto d = parts[0], t = parts[1];
  // "240512" becomes "2024-05-12"; the length check above keeps these slices in bounds.
  row["date"] = "20" + std::string(d.substr(0, 2)) + "-" + std::string(d.substr(2, 2)) + "-" +
                std::string(d.substr(4, 2));
  row["hour"] = std::string(t.substr(0, 2)) + ":" + std::string(t.substr(2, 2));
  row["track_name"] = track;
  row["pilota"] = driver;
  row["campionato"] = championship;
  return row;
}

bool is_placeholder_name(std::string_view name, std::optional<std::string_view> address) {
  name = detail::trim(name);
  if (name.empty() || name == "Unknown") return true;
  if (address && !address->empty()) {
    if (name == *address) return true;
    // With a known address, a "Device_" name must contain that address to count; one holding a
    // different address is treated as chosen.
    return name.starts_with("Device_") && name.find(*address) != std::string_view::npos;
  }
  return is_device_address_name(name);
}

std::string first_driver_in_rows(const std::vector<UnigoRow>& rows) {
  for (const auto& row : rows) {
    // Rows whose file name did not parse hold an empty driver and are passed over, as are rows
    // without the key.
    auto it = row.find("pilota");
    if (it == row.end()) continue;
    auto driver = detail::trim(it->second);
    if (!driver.empty()) return std::string(driver);
  }
  return {};
}

}  // namespace zek::unigo
