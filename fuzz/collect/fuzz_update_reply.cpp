// The update service's reply comes over the network: any body must end in an offer or none,
// and an offer's link is only ever an https one or the product page.
#include <cstddef>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "collect/update_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  const HttpReply reply{true, 200, std::string(reinterpret_cast<const char*>(data), size), ""};
  const MakerPages pages = maker_pages("https://maker.example");
  for (const PlatformId& platform : {PlatformId{"windows", "x86_64"}, PlatformId{"macos", "arm64"}}) {
    auto info = update_from_reply(reply, "1.4.5", platform, pages);
    if (info && info->latest.empty()) __builtin_trap();
    if (info) {
      std::string scheme = safe_download_link(info->download_url, pages).substr(0, 8);
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (scheme != "https://") __builtin_trap();  // the product page is https too
      (void)update_prompt_text(info, "1.4.5");
      (void)update_banner_text(*info);
    }
  }
  return 0;
}
