// The scan plan on arbitrary subnet, own and cached address texts (they come from the
// configuration): it either refuses the subnet or returns at most the budget of distinct
// addresses, with a note exactly when addresses were left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/discovery/scan_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fields separated by newlines: subnet, own address, cached addresses...
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size && fields.size() < 16; ++i) {
    if (data[i] == '\n') fields.emplace_back();
    else fields.back() += static_cast<char>(data[i]);
  }
  std::optional<std::string> own;
  if (fields.size() > 1) own = fields[1];
  const std::vector<std::string> cached(fields.size() > 2 ? fields.begin() + 2 : fields.end(),
                                        fields.end());
  try {
    auto [plan, note] = zek::plan_scan_ips(fields[0], own, cached, 300);
    if (plan.size() > 300) std::abort();
    if (std::set<std::string>(plan.begin(), plan.end()).size() != plan.size()) std::abort();
    if (note && plan.size() != 300) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
