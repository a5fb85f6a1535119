/*
 * Compares the download history with the disk in two passes. The first walks the history's
 * records, keeps a normalised key for each recorded path and lists the paths that are not regular
 * files. The second walks the output tree and lists session files whose key was not kept, so it
 * has to run after the first is complete. Both lists are sorted at the end, because the order of a
 * directory walk is unspecified.
 */
#include "collect/history_check.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <tuple>

#include "engine/store/names.h"

namespace zek {

namespace fs = std::filesystem;

namespace {

bool is_session_file(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xrk" || ext == ".xrz";
}

// The same file whatever the spelling of its path ("a/../b", a relative root).
std::string key_of(const fs::path& p) {
  // weakly_canonical also accepts a path whose last parts don't exist, so a deleted file still
  // gets a key. On an error the purely textual normal form stands in.
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : canonical).string();
}

}  // namespace

HistoryCheck check_history(const nlohmann::ordered_json& history, const fs::path& output_root) {
  HistoryCheck out;
  std::set<std::string> tracked;
  auto downloaded = history.find("downloaded");
  if (downloaded != history.end() && downloaded->is_object()) {
    for (auto by_ip = downloaded->begin(); by_ip != downloaded->end(); ++by_ip) {
      if (!by_ip->is_object()) continue;
      for (auto rec = by_ip->begin(); rec != by_ip->end(); ++rec) {
        if (!rec->is_object()) continue;
        auto path = rec->find("path");
        if (path == rec->end() || !path->is_string()) continue;
        const fs::path file = path_from_utf8(path->get<std::string>());
        tracked.insert(key_of(file));
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
          out.missing.push_back({by_ip.key(), rec.key(), path->get<std::string>()});
        }
      }
    }
  }
  std::error_code ec;
  if (fs::is_directory(output_root, ec)) {
    for (auto it = fs::recursive_directory_iterator(
             output_root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Kept apart from ec: a failed type query skips this one entry, whereas an error in ec ends
      // the whole walk.
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || !is_session_file(it->path())) continue;
      if (!tracked.count(key_of(it->path()))) out.untracked.push_back(it->path());
    }
  }
  std::sort(out.missing.begin(), out.missing.end(), [](const auto& a, const auto& b) {
    return std::tie(a.ip, a.filename) < std::tie(b.ip, b.filename);
  });
  std::sort(out.untracked.begin(), out.untracked.end());
  return out;
}

}  // namespace zek
