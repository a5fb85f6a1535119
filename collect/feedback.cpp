/*
 * Prepares a feedback report and interprets the answer to it, without sending anything itself.
 * Candidate logs are picked by file name and modification time, and added files are screened by
 * extension and summed by size. The message and reply address are checked by feedback_refusal,
 * then build_payload trims, shortens and encodes everything into one JSON object. Nothing in
 * build_payload repeats the refusal, extension or size checks, so the caller has to make them
 * beforehand.
 */
#include "collect/feedback.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "engine/protocol/records.h"

namespace zek {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Set during static initialisation, so it stays the same for the whole run however late
// app_start_time is first called.
const FileClock::time_point kLoaded = FileClock::now();

bool matches(const std::string& name, std::string_view prefix, std::string_view suffix) {
  // The length test comes first: it stops prefix and suffix from sharing characters and keeps the
  // unsigned subtraction below from wrapping on a short name.
  return name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The newest file of the folder whose name fits; nothing when none does or the folder
// cannot be listed.
std::optional<std::pair<fs::path, FileClock::time_point>> newest(const fs::path& dir,
                                                                 std::string_view prefix,
                                                                 std::string_view suffix) {
  std::optional<std::pair<fs::path, FileClock::time_point>> best;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = it->path().filename().string();
    if (!matches(name, prefix, suffix)) continue;
    std::error_code tec;
    auto when = fs::last_write_time(it->path(), tec);
    // A file whose time cannot be read, for instance because it was just deleted, is passed over
    // and does not end the search.
    if (tec) continue;
    if (!best || when > best->second) best = std::make_pair(it->path(), when);
  }
  return best;
}

}  // namespace

FileClock::time_point app_start_time() { return kLoaded; }

std::vector<CandidateLog> find_candidate_logs(const std::optional<fs::path>& conn_log_dir,
                                              const fs::path& crash_log,
                                              FileClock::time_point now,
                                              FileClock::time_point start) {
  std::vector<CandidateLog> out;
  if (conn_log_dir) {
    if (auto f = newest(*conn_log_dir, "zek_conn_", ".log"))
      out.push_back({"Connection log", f->first, f->second >= start});
    if (auto f = newest(*conn_log_dir, "zek_diag_", ".json"))
      out.push_back({"Network diagnostic", f->first, f->second >= start});
  }
  std::error_code ec;
  if (!crash_log.empty() && fs::is_regular_file(crash_log, ec)) {
    auto when = fs::last_write_time(crash_log, ec);
    if (!ec) {
      // Fractional days: 172800 seconds give 2.0. Exactly 7.0 still passes, and so does a file
      // time later than now, which gives a negative age.
      const double days = std::chrono::duration<double>(now - when).count() / 86400.0;
      if (days <= CRASH_LOG_MAX_AGE_DAYS) out.push_back({"crash.log", crash_log, true});
    }
  }
  return out;
}

std::uintmax_t total_attachment_size(const std::vector<fs::path>& files, std::uintmax_t extra) {
  std::uintmax_t total = extra;
  for (const auto& f : files) {
    std::error_code ec;
    auto size = fs::file_size(f, ec);
    // On failure file_size returns the largest uintmax_t value, and adding that would wrap the
    // total.
    if (!ec) total += size;
  }
  return total;
}

bool attachment_allowed(const fs::path& file) {
  std::string ext = file.extension().string();
  // Lowering the case makes ".JPG" match ".jpg". The cast to unsigned char matters because tolower
  // is undefined for negative values. A name without an extension gives an empty string, which is
  // not in the list.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(ALLOWED_EXTENSIONS), std::end(ALLOWED_EXTENSIONS), ext) !=
         std::end(ALLOWED_EXTENSIONS);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Three bytes form one 24-bit number that is read back as four 6-bit indexes: "Man" is 0x4D616E,
  // giving 19, 22, 5 and 46, hence "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left over. The missing ones count as zero bits and are marked by
    // padding: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    const bool two = i + 1 < bytes.size();
    const unsigned v = (at(i) << 16) | (two ? at(i + 1) << 8 : 0u);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string cut_message(std::string_view message) {
  std::string text = trim(message);
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only: a code point is cut whole or not at all.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The limit is tested at the lead byte of the next code point, so the cut falls just before
    // it. Text of exactly MAX_MESSAGE_CHARS code points never gets here and is returned whole.
    if (count == MAX_MESSAGE_CHARS) return text.substr(0, i);
    ++count;
  }
  return text;
}

std::optional<std::string> feedback_refusal(std::string_view message, std::string_view reply_to) {
  // Whitespace alone counts as an empty message. The reply address is optional; when given, it is
  // only required to contain an "@".
  if (trim(message).empty()) return "Please describe the bug or suggestion first.";
  const std::string address = trim(reply_to);
  if (!address.empty() && address.find('@') == std::string::npos)
    return "That email address doesn't look right.";
  return std::nullopt;
}

Json build_diagnostics(std::string_view version, std::string_view os, bool frozen) {
  return Json{{"app_version", version}, {"os", os}, {"frozen", frozen}};
}

Json build_payload(std::string_view kind, std::string_view message, std::string_view reply_to,
                   const Json& diagnostics, const std::vector<Attachment>& attachments) {
  // Started as an explicit array so that a report without attachments carries [] and not null.
  Json files = Json::array();
  for (const auto& [name, bytes] : attachments)
    files.push_back({{"filename", name}, {"content_b64", base64_encode(bytes)}});
  return Json{{"type", kind},
              {"message", cut_message(message)},
              {"reply_to", trim(reply_to)},
              {"diagnostics", diagnostics},
              {"attachments", files}};
}

Result<> feedback_outcome(const HttpReply& reply) {
  // Tested before the status, which means something only when an answer came. After that 200 alone
  // is success; another 2xx code would be reported as a failure.
  if (!reply.answered)
    return Failure{FailureKind::no_reply,
                   "Could not connect \u2014 check your internet and try again."};
  if (reply.status == 200) return {};
  if (reply.status == 429)
    return Failure{FailureKind::unexpected,
                   "Too many reports in a short time \u2014 please try again later."};
  return Failure{FailureKind::unexpected,
                 "Sending failed on our side \u2014 please try again in a few minutes."};
}

}  // namespace zek
