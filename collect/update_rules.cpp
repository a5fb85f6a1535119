/*
 * Works out base addresses, compares versions and turns an HTTP reply into the link and texts of
 * an update notice. A reply flows through update_from_reply, which reads the fields with
 * text_field, lets is_newer decide and picks the link by platform; the prompt, banner and
 * safe_download_link then work on the resulting UpdateInfo. Two version readers share split_dots
 * and whole_number: the strict one rejects a text with any bad piece, the lenient one keeps the
 * numbers before it. The functions hold no state, so callers pass in the configuration, pages and
 * platform.
 */
#include "collect/update_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/protocol/records.h"
#include "platform/json_bounded.h"

namespace zek {

using Json = nlohmann::ordered_json;

namespace {

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string configured_base(const Json& config, const char* key, std::string_view fallback) {
  auto it = config.find(key);
  if (it != config.end() && it->is_string()) {
    std::string value = without_trailing_slashes(trim(it->get<std::string>()));
    if (!value.empty()) return value;
  }
  return std::string(fallback);
}

// A text field of the reply, trimmed; empty when absent or not text. A list or an object is
// absent too: a value of the server's of any shape is never rendered.
std::string text_field(const Json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || it->is_null() || it->is_structured() || it->is_binary()) return {};
  if (it->is_string()) return trim(it->get<std::string>());
  // A number such as 1.5 is still a version the maker meant.
  return trim(it->dump());
}

// The whole piece must be consumed: "5x" stops early and is refused, as are an empty piece, a
// negative number and one too large for long long.
std::optional<long long> whole_number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size() || value < 0) return std::nullopt;
  return value;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    out.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Every piece a whole number, or nothing.
std::optional<std::vector<long long>> strict_version(std::string_view text) {
  std::vector<long long> out;
  for (auto piece : split_dots(text)) {
    auto n = whole_number(piece);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

}  // namespace

std::string server_url(const Json& config) {
  return configured_base(config, "server_url", SERVER_URL);
}

std::string web_url(const Json& config) { return configured_base(config, "web_url", WEB_URL); }

// The values fill MakerPages by position, so their order must match the order of its fields. The
// slashes are cut first so that no address gets a double one.
MakerPages maker_pages(std::string_view host) {
  const std::string base = without_trailing_slashes(std::string(host));
  return {base + "/contact", base + "/zek/tutorial", base + "/zek/",
          base + "/zek/download/ZEK_AppleSilicon.dmg", base + "/zek/download/ZEK_Intel.dmg"};
}

bool should_show_welcome(const std::optional<std::string>& stored, std::string_view current) {
  if (!stored || stored->empty()) return true;
  auto seen = strict_version(*stored);
  auto now = strict_version(current);
  // With "1.4.5-dev" on either side there is no order to go by, because the piece "5-dev" is no
  // number; any difference in the text then shows the welcome.
  if (!seen || !now) return *stored != current;
  return std::lexicographical_compare(seen->begin(), seen->end(), now->begin(), now->end());
}

std::vector<long long> parse_version(std::string_view text) {
  std::string s = trim(text);
  // When the mark is not found, find gives npos and substr keeps the whole text. Both suffixes go
  // before the split, so "1.4.5-dev" and "1.4.5" compare as equal.
  s = s.substr(0, s.find('-'));
  s = s.substr(0, s.find('+'));
  std::vector<long long> out;
  for (auto piece : split_dots(s)) {
    auto n = whole_number(piece);
    if (!n) break;
    out.push_back(*n);
  }
  return out;
}

bool is_newer(std::string_view candidate, std::string_view baseline) {
  auto a = parse_version(candidate);
  auto b = parse_version(baseline);
  // The baseline goes first because the question is whether it is less than the candidate. Pieces
  // compare as numbers: 1.10 is newer than 1.9, and 1.4.1 is newer than 1.4. A candidate without a
  // leading number gives an empty list and is never newer.
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

PlatformId this_platform() {
  PlatformId p;
#if defined(_WIN32)
  p.system = "windows";
#elif defined(__APPLE__)
  p.system = "macos";
#else
  p.system = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
  p.processor = "arm64";
#else
  p.processor = "x86_64";
#endif
  return p;
}

std::string download_url_for_platform(const Json& reply, const PlatformId& platform,
                                      const MakerPages& pages) {
  // Off macOS the link may be empty; safe_download_link turns that into the sales page.
  if (platform.system != "macos") return text_field(reply, "download_url");
  std::string cpu = platform.processor;
  std::transform(cpu.begin(), cpu.end(), cpu.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool arm = cpu == "arm64" || cpu == "aarch64";
  std::string link = text_field(reply, arm ? "download_url_mac_arm64" : "download_url_mac_x86_64");
  if (!link.empty()) return link;
  return arm ? pages.mac_arm64 : pages.mac_x86_64;
}

std::optional<UpdateInfo> update_from_reply(const HttpReply& reply, std::string_view current,
                                            const PlatformId& platform,
                                            const MakerPages& pages) {
  if (!reply.answered || reply.status != 200) return std::nullopt;
  // Too deep a reply is no reply of ours, like one that is not JSON at all.
  const Json body = parse_json_bounded_or_discarded<Json>(reply.body);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  UpdateInfo info;
  info.latest = text_field(body, "latest");
  // This check comes before the link and notes are read, so an equal or older version yields
  // nothing whatever else the reply holds.
  if (info.latest.empty() || !is_newer(info.latest, current)) return std::nullopt;
  info.download_url = download_url_for_platform(body, platform, pages);
  auto notes = body.find("release_notes");
  // Unlike the fields read by text_field, notes that are a number are dropped, and the text is
  // kept untrimmed until update_prompt_text trims it.
  if (notes != body.end() && notes->is_string()) info.release_notes = notes->get<std::string>();
  return info;
}

bool should_prompt_update(const std::optional<UpdateInfo>& info) {
  return info && !trim(info->latest).empty();
}

UpdatePrompt update_prompt_text(const std::optional<UpdateInfo>& info, std::string_view current) {
  std::string version = info ? trim(info->latest) : std::string();
  // Stands in for a missing or blank version, so the texts still read as sentences.
  if (version.empty()) version = "A new version";
  UpdatePrompt p;
  p.title = "Update available \u2014 " + version;
  p.body = "Trakfetch " + version + " is available.\nYou're currently running " +
           std::string(current) + ".";
  p.notes = info ? trim(info->release_notes) : std::string();
  return p;
}

std::string update_banner_text(const UpdateInfo& info) {
  const std::string version = info.latest.empty() ? "?" : info.latest;
  return "\u2b06 MyChron " + version +
         " is available \u2014 update for the latest features and fixes";
}

std::string safe_download_link(const std::string& download_url, const MakerPages& pages) {
  std::string link = trim(download_url);
  std::string scheme = link.substr(0, 8);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Nothing may follow the scheme but a host: "https://" alone is no link.
  if (scheme == "https://" && link.size() > 8 &&
      std::none_of(link.begin(), link.end(),
                   [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return link;
  return pages.sales;
}

}  // namespace zek
