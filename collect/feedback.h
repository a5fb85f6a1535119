#pragma once

// The feedback component without widgets: which files the report offers, the size check,
// the payload with its Base64 attachments, the diagnostics, and what the service's answer
// means for the user. The window gathers the inputs and sends the payload through the
// program's HTTP client.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/http_reply.h"
#include "engine/support/result.h"

namespace zek {

inline constexpr std::uintmax_t MAX_TOTAL_BYTES = 5 * 1048576;
inline constexpr std::size_t MAX_MESSAGE_CHARS = 5000;
inline constexpr std::string_view ALLOWED_EXTENSIONS[] = {".jpg", ".log", ".png",
                                                          ".txt", ".zip", ".jpeg"};
inline constexpr double CRASH_LOG_MAX_AGE_DAYS = 7;
inline constexpr double FEEDBACK_TIMEOUT_SECONDS = 15;
// The service's answer is a status and a word or two.
inline constexpr std::size_t FEEDBACK_REPLY_MAX_BYTES = 64 * 1024;

using FileClock = std::filesystem::file_time_type::clock;

// When the component was loaded: files modified since then belong to this run.
FileClock::time_point app_start_time();

struct CandidateLog {
  std::string label;
  std::filesystem::path path;
  bool checked = false;
};

// The newest connection log and network diagnostic in `conn_log_dir` (ticked when written
// since `start`), then the crash log when at most seven days old (ticked).
std::vector<CandidateLog> find_candidate_logs(
    const std::optional<std::filesystem::path>& conn_log_dir,
    const std::filesystem::path& crash_log, FileClock::time_point now,
    FileClock::time_point start);

// `extra` plus the size of every readable file; unreadable ones count 0.
std::uintmax_t total_attachment_size(const std::vector<std::filesystem::path>& files,
                                     std::uintmax_t extra = 0);

// A file the user may add (its extension, in lower case, is allowed).
bool attachment_allowed(const std::filesystem::path& file);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// At most MAX_MESSAGE_CHARS code points of trimmed text (UTF-8 kept whole).
std::string cut_message(std::string_view message);

// The refusal of the message and the reply address, or nothing when both may be sent.
std::optional<std::string> feedback_refusal(std::string_view message, std::string_view reply_to);

nlohmann::ordered_json build_diagnostics(std::string_view version, std::string_view os,
                                         bool frozen);

using Attachment = std::pair<std::string, std::string>;  // (file name, bytes)
nlohmann::ordered_json build_payload(std::string_view kind, std::string_view message,
                                     std::string_view reply_to,
                                     const nlohmann::ordered_json& diagnostics,
                                     const std::vector<Attachment>& attachments);

// The service's answer to POST /feedback: sent, or the failure with the words for the user
// (no_reply: the service was not reached; unexpected: it refused or failed the report).
Result<> feedback_outcome(const HttpReply& reply);

}  // namespace zek
