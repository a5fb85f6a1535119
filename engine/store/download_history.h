#pragma once

// The download history: address -> session file -> saved path and time. One lock guards the
// object and also serialises its saves, so concurrent downloads reach the file in order. A
// file that could not be read is set aside and blocks every save of the run.
//
// Needs only the file's path; the engine owns one and keeps the operation names around it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace zek {

class DownloadHistory {
 public:
  using Json = nlohmann::ordered_json;

  explicit DownloadHistory(std::filesystem::path file) : file_(std::move(file)) {}
  DownloadHistory(const DownloadHistory&) = delete;
  DownloadHistory& operator=(const DownloadHistory&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Reads the file; an empty history when there is none or it cannot be read (then it is
  // set aside and saves are blocked).
  Json read_file();
  void reset(Json history);
  void save();

  bool holds(const std::string& ip, const std::string& filename) const;
  std::optional<std::string> saved_path(const std::string& ip, const std::string& filename) const;
  // Records the file with its saved path and the current time, and saves. False when the
  // file could not be written (the record stays in memory).
  bool record(const std::string& ip, const std::string& filename,
              const std::filesystem::path& saved_path);
  Json snapshot() const;
  // Empties the history and saves it.
  void clear();

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json history_;
  bool saves_blocked_ = false;  // guarded by mutex_
};

}  // namespace zek
