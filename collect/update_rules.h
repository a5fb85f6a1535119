#pragma once

// What the application says about its own version: the welcome rule, version comparison,
// the update service's reply turned into update information, the download link for this
// computer and the texts of the update notice. Free of widgets and of the network: the
// window hands in the reply it got.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/http_reply.h"

namespace zek {

// The maker's service (GET /version, POST /feedback) and the host of the maker's web pages.
// Both are configuration values ("server_url", "web_url") so a test can point them at a
// local server; these are the defaults.
inline constexpr std::string_view SERVER_URL = "https://api.brellow.com";
inline constexpr std::string_view WEB_URL = "https://brellow.com";
inline constexpr double HTTP_TIMEOUT_SECONDS = 10.0;
// The reply of /version is a few hundred bytes; anything near this is not ours.
inline constexpr std::size_t VERSION_REPLY_MAX_BYTES = 256 * 1024;

// The configured base addresses, any trailing "/" removed; the defaults when unset or empty.
std::string server_url(const nlohmann::ordered_json& config);
std::string web_url(const nlohmann::ordered_json& config);

// The maker's pages under a host.
struct MakerPages {
  std::string help;       // HELP_URL, "/contact"
  std::string tutorial;   // TUTORIAL_URL, "/zek/tutorial"
  std::string sales;      // SALES_PAGE_URL, "/zek/"
  std::string mac_arm64;  // MAC_DOWNLOAD_URLS "arm64"
  std::string mac_x86_64; // MAC_DOWNLOAD_URLS "x86_64"
};
MakerPages maker_pages(std::string_view host);

// True when the welcome dialog is due: nothing stored yet, a stored version older than the
// current one, or either text not a dotted list of numbers while the texts differ.
bool should_show_welcome(const std::optional<std::string>& stored, std::string_view current);

// "1.4.5-dev" -> 1, 4, 5; reads numbers from the left and stops at the first piece that is
// not one ("v1.4" -> nothing).
std::vector<long long> parse_version(std::string_view text);
// The candidate is greater, a proper prefix counting as smaller.
bool is_newer(std::string_view candidate, std::string_view baseline);

// The running system as the download link needs it.
struct PlatformId {
  std::string system;     // "windows", "macos", "linux", ...
  std::string processor;  // as the system names it: "arm64", "aarch64", "x86_64", ...
};
PlatformId this_platform();

// The reply's link for this computer; on macOS the installer by processor, falling back to
// the maker's fixed installer links when the reply has none.
std::string download_url_for_platform(const nlohmann::ordered_json& reply,
                                      const PlatformId& platform, const MakerPages& pages);

struct UpdateInfo {
  bool available = true;
  std::string latest;         // trimmed
  std::string download_url;   // for this computer; may be empty
  std::string release_notes;  // empty when absent
};

// The update information an answer of GET /version gives, or nothing: no answer, a status
// other than 200, a body that is not a JSON object, no "latest", or one not newer.
std::optional<UpdateInfo> update_from_reply(const HttpReply& reply, std::string_view current,
                                            const PlatformId& platform,
                                            const MakerPages& pages);

bool should_prompt_update(const std::optional<UpdateInfo>& info);

struct UpdatePrompt {
  std::string title;
  std::string body;
  std::string notes;
};
UpdatePrompt update_prompt_text(const std::optional<UpdateInfo>& info, std::string_view current);

// The banner's line: "⬆ Mychron {latest} is available — update for the latest features
// and fixes", "?" when there is no version.
std::string update_banner_text(const UpdateInfo& info);

// The link the notice's button opens: the information's link when it is https, otherwise
// the product page. A link the server sends must never open a local file or a program.
std::string safe_download_link(const std::string& download_url, const MakerPages& pages);

}  // namespace zek
