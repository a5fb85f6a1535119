/*
 * Compares the download history with the files on disk in both directions. The first pass walks
 * the history by address and file name, collects the path of each well-formed record and lists
 * those whose file is gone. The second pass walks the output folder and lists session files whose
 * path was not collected, so it depends on the first having finished. The remaining functions pass
 * single questions on to the engine.
 */
#include "collect/history_check.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "engine/mychron_downloader.h"
#include "engine/store/download_history.h"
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
  std::error_code ec;
  // Also resolves symbolic links and accepts paths that do not exist, which matters because
  // recorded files may be gone. If it fails, the path is only tidied as text.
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
      for (auto top = by_ip->begin(); top != by_ip->end(); ++top) {
        // Every session that used the name at this address: the newest, then the earlier ones.
        std::vector<const nlohmann::ordered_json*> records{&*top};
        if (top->is_object()) {
          auto earlier = top->find(history_keys::kEarlier);
          // Walked from back to front: with earlier sessions [a, b] the records are checked as
          // top, b, a.
          if (earlier != top->end() && earlier->is_array())
            for (auto it = earlier->rbegin(); it != earlier->rend(); ++it) records.push_back(&*it);
        }
        for (const auto* rec : records) {
          if (!rec->is_object()) continue;
          auto path = rec->find(history_keys::kPath);
          if (path == rec->end() || !path->is_string()) continue;
          const fs::path file = path_from_utf8(path->get<std::string>());
          tracked.insert(key_of(file));
          std::error_code ec;
          // The error code is not examined, so a path that cannot be queried is listed as missing
          // too.
          if (!fs::is_regular_file(file, ec)) {
            nlohmann::ordered_json bare = *rec;
            // Without this the newest session's entry would carry all the earlier ones along with
            // it.
            bare.erase(history_keys::kEarlier);
            out.missing.push_back(
                {by_ip.key(), top.key(), path->get<std::string>(), std::move(bare)});
          }
        }
      }
    }
  }
  std::error_code ec;
  if (fs::is_directory(output_root, ec)) {
    // An error while walking ends the loop without throwing, and the files found up to then are
    // kept.
    for (auto it = fs::recursive_directory_iterator(
             output_root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || !is_session_file(it->path())) continue;
      if (!tracked.count(key_of(it->path()))) out.untracked.push_back(it->path());
    }
  }
  // The stable sort keeps sessions that share an address and name in the order they were collected
  // above.
  std::stable_sort(out.missing.begin(), out.missing.end(), [](const auto& a, const auto& b) {
    return std::tie(a.ip, a.filename) < std::tie(b.ip, b.filename);
  });
  std::sort(out.untracked.begin(), out.untracked.end());
  return out;
}

bool session_downloaded(const MychronDownloader& engine, const std::string& ip,
                        const SessionInfo& session) {
  return engine.was_downloaded(ip, session);
}

bool is_missing_session(const MychronDownloader& engine, const MissingSession& missing,
                        const SessionInfo& listed) {
  // The identity is computed with the missing record's address, so the listed session must come
  // from that same dash.
  return history_record_matches(missing.record, engine.session_identity(missing.ip, listed));
}

nlohmann::ordered_json download_history(const MychronDownloader& engine) {
  return engine.history_snapshot();
}

std::filesystem::path output_root(const MychronDownloader& engine) { return engine.tree_root(); }

}  // namespace zek
