#include "unigo/unigo_http.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>

#include "platform/atomic_file.h"
#include "platform/ipv4.h"
#include "platform/json_bounded.h"
#include "unigo/plain_http.h"
#include "unigo/text.h"

namespace zek::unigo {
namespace {

// Any host with port 80 open answers a probe; one that streams without end must not fill
// the memory of a scan running hundreds of probes, so JSON replies have a ceiling far above
// anything a lap timer sends.
constexpr std::size_t kMaxInfoBytes = 1 << 20;
constexpr std::size_t kMaxListBytes = 16 << 20;

using Clock = std::chrono::steady_clock;

Clock::time_point after(Clock::time_point start, double seconds) {
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A small reply (identity, file list, a file's head) is over within its time limit, however
// slowly the peer sends it.
std::unique_ptr<HttpResponse> open_within(const std::string& url, double timeout_s,
                                          const UrlOpener& opener) {
  const auto start = Clock::now();
  auto response = opener_or_default(opener)(url, timeout_s);
  response->set_deadline(after(start, timeout_s));
  return response;
}

nlohmann::json fetch_json(const std::string& url, double timeout_s, const UrlOpener& opener,
                          std::size_t limit) {
  auto response = open_within(url, timeout_s, opener);
  Bytes body = read_body(*response, limit + 1);
  response->close();
  if (body.size() > limit) throw UnigoError("reply larger than " + std::to_string(limit) + " bytes");
  return parse_json_bounded<nlohmann::json>(decode_utf8_lossy(body));
}

std::string lower_ascii(std::string s) {
  // Taking unsigned char keeps bytes above 0x7F non-negative, as std::tolower requires.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string unigo_url(const std::string& address, const std::string& path_and_query) {
  // Addresses come from scans and the configuration; only a plain dotted address may go into
  // the URL, so a stored value can never point the request at another host or path.
  if (!platform::is_ipv4(address)) throw UnigoError("not an IPv4 address: " + address);
  return "http://" + address + ":" + std::to_string(UNIGO_PORT) + path_and_query;
}

namespace {

// A UNIGO ONE names itself in its identity: "model_name" "unigo-one", any case.
bool names_unigo_one(const nlohmann::json& info) {
  if (!info.is_object()) return false;
  auto it = info.find("model_name");
  if (it == info.end() || !it->is_string()) return false;
  return lower_ascii(it->get<std::string>()) == "unigo-one";
}

}  // namespace

bool unigo_probe(const std::string& address, double timeout_s, const UrlOpener& opener) {
  try {
    return names_unigo_one(
        fetch_json(unigo_url(address, "/info?laptimer"), timeout_s, opener, kMaxInfoBytes));
  } catch (...) {
    return false;
  }
}

UnigoProbeExchange::UnigoProbeExchange(const std::string& address, std::uint16_t port) {
  const HttpUrl url = parse_http_url(unigo_url(address, "/info?laptimer"));
  // The request the plain client sends, to the port the unit is reached on.
  request_ = "GET " + url.path + " HTTP/1.1\r\nHost: " + address +
             (port == UNIGO_PORT ? std::string() : ":" + std::to_string(port)) +
             "\r\nUser-Agent: " + UNIGO_USER_AGENT + "\r\nConnection: close\r\n\r\n";
}

bool UnigoProbeExchange::take(ByteView bytes) {
  if (refused_ || complete_) return false;
  received_.insert(received_.end(), bytes.begin(), bytes.end());
  // Head, body and a chunked body's framing: anything past this is no lap timer's identity.
  if (received_.size() > HeaderLines::kMaxHeadBytes + 2 * kMaxInfoBytes) refused_ = true;
  if (!refused_) complete_ = framing_complete();
  return !refused_ && !complete_;
}

bool UnigoProbeExchange::framing_complete() {
  const auto text = [this](std::size_t from, std::size_t to) {
    return std::string_view(reinterpret_cast<const char*>(received_.data()) + from, to - from);
  };
  while (!body_start_) {
    // Only the new bytes are searched for the head's end (and the three before them).
    const std::string_view all = text(0, received_.size());
    const std::size_t from = std::max(head_start_, head_searched_ > 3 ? head_searched_ - 3 : 0);
    const std::size_t end = all.find("\r\n\r\n", from);
    if (end == std::string_view::npos) {
      head_searched_ = received_.size();
      if (received_.size() - head_start_ > HeaderLines::kMaxHeadBytes) refused_ = true;
      return false;
    }
    const std::string_view head = text(head_start_, end);
    head_start_ = head_searched_ = end + 4;
    if (!head.starts_with("HTTP/")) {
      refused_ = true;  // not an HTTP response: nothing that follows makes it one
      return false;
    }
    // "HTTP/1.x 1xx": an interim answer, the real one follows.
    if (head.size() >= 12 && head.starts_with("HTTP/") && head[9] == '1') continue;
    body_start_ = end + 4;
    std::string_view rest = head.substr(std::min(head.size(), head.find("\r\n")));
    while (!rest.empty()) {
      rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
      const std::string_view line = rest.substr(0, rest.find("\r\n"));
      rest.remove_prefix(line.size());
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const auto name = detail::trim(line.substr(0, colon), detail::kHttpBlanks);
      const auto value = detail::trim(line.substr(colon + 1), detail::kHttpBlanks);
      if (detail::iequals(name, "Transfer-Encoding"))
        chunked_ = value.find("chunked") != std::string_view::npos;
      if (detail::iequals(name, "Content-Length")) {
        std::uint64_t n = 0;
        auto [e, err] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (err == std::errc() && e == value.data() + value.size()) content_length_ = n;
      }
    }
    if (chunked_) content_length_.reset();
    const std::string_view status = head.substr(0, 12);
    if (status.ends_with(" 204") || status.ends_with(" 304")) return true;
    if (content_length_ && *content_length_ > kMaxInfoBytes) refused_ = true;
    next_chunk_ = *body_start_;
  }
  const std::size_t body = received_.size() - *body_start_;
  if (content_length_) return body >= *content_length_;
  if (!chunked_) return false;  // the body ends with the connection
  for (;;) {
    const std::string_view rest = text(next_chunk_, received_.size());
    const std::size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) {
      if (rest.size() > 1024) refused_ = true;
      return false;
    }
    const std::string_view digits = rest.substr(0, std::min(eol, rest.find(';')));
    std::uint64_t size = 0;
    auto [e, err] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || err != std::errc() || size > kMaxInfoBytes) {
      refused_ = true;
      return false;
    }
    if (size == 0) return true;  // the last chunk; trailers are not read
    if (rest.size() < eol + 2 + size + 2) return false;
    next_chunk_ += eol + 2 + static_cast<std::size_t>(size) + 2;
    chunk_bytes_ += size;
    if (chunk_bytes_ > kMaxInfoBytes) {
      refused_ = true;
      return false;
    }
  }
}

bool UnigoProbeExchange::is_unigo(bool closed) const {
  if (refused_ || !(complete_ || closed)) return false;
  try {
    // The reply is read by the plain client's own parser, from memory: what arrived is all
    // there is.
    std::size_t at = 0;
    auto from_memory = [this, &at](std::uint8_t* out, std::size_t max, std::chrono::milliseconds) {
      const std::size_t n = std::min(max, received_.size() - at);
      std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(at), n, out);
      at += n;
      return n;
    };
    auto response = read_http_response(from_memory, {}, UNIGO_TIMEOUT);
    Bytes body = read_body(*response, kMaxInfoBytes + 1);
    if (body.size() > kMaxInfoBytes) return false;
    return names_unigo_one(parse_json_bounded<nlohmann::json>(decode_utf8_lossy(body)));
  } catch (...) {
    return false;
  }
}

nlohmann::json unigo_filelist(const std::string& address, double timeout_s,
                              const UrlOpener& opener) {
  nlohmann::json data;
  try {
    data = fetch_json(unigo_url(address, "/file?filelist"), timeout_s, opener, kMaxListBytes);
  } catch (const JsonTooDeep& e) {
    throw UnigoError(std::string("file list refused: ") + e.what());
  } catch (const nlohmann::json::exception&) {
    throw UnigoError("file list is not JSON");
  }
  if (!data.is_object()) throw UnigoError("file list is not a JSON object");
  auto files = data.find("files");
  if (files == data.end() || files->is_null()) return nlohmann::json::array();
  if (!files->is_array()) throw UnigoError("file list \"files\" is not a list");
  // Moved out, never copied: the entries are the unit's, of any shape.
  return std::move(*files);
}

std::optional<std::string> json_scalar_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_structured() || value.is_binary()) return std::nullopt;
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t unigo_body_limit(std::int64_t listed_size) {
  if (listed_size <= 0) return UNIGO_UNLISTED_MAX_BYTES;
  const auto listed = static_cast<std::uint64_t>(listed_size);
  return listed + std::max(UNIGO_SIZE_MARGIN, listed / 16);
}

bool unigo_download(const std::string& address, const std::string& filename,
                    const std::filesystem::path& destination, const UnigoProgress& progress,
                    double timeout_s, const UrlOpener& opener, const UnigoCancelled& cancelled,
                    std::int64_t listed_size) {
  try {
    const auto url = unigo_url(address, "/file?filename=" + percent_encode_filename(filename));
    if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path());
    const auto start = Clock::now();
    auto response = opener_or_default(opener)(url, timeout_s);
    const std::int64_t total = parse_content_length(response->header("Content-Length"));
    // Past the listed size and its margin the body is not this file.
    const std::uint64_t cut_at = unigo_body_limit(listed_size);
    if (total > 0 && static_cast<std::uint64_t>(total) > cut_at) return false;  // said so at once
    // A file is over in the time limit plus the time its bytes take at a crawl: a peer that
    // trickles a byte now and then cannot hold a download slot for ever.
    const std::uint64_t expected = total > 0 ? static_cast<std::uint64_t>(total) : cut_at;
    response->set_deadline(
        after(start, timeout_s + static_cast<double>(expected) / UNIGO_SLOWEST_BYTES_PER_SECOND));

    // Created afresh, never opened through what is already there (a planted link would have
    // the body overwrite its target). Destroyed without finish(), it is removed.
    platform::AtomicFileWriter out;
    if (!out.open(destination, "")) return false;
    std::vector<std::uint8_t> chunk(UNIGO_READ_SIZE);
    std::int64_t received = 0;
    for (;;) {
      std::size_t n = response->read(chunk.data(), chunk.size());
      if (n == 0) break;
      if (static_cast<std::uint64_t>(received) + n > cut_at) {
        response->close();
        return false;
      }
      if (!out.write(chunk.data(), n)) return false;
      received += static_cast<std::int64_t>(n);
      if (progress) progress(received, total);
      if (cancelled && cancelled()) {
        response->close();
        return false;
      }
    }
    response->close();
    return static_cast<bool>(out.finish());
  } catch (...) {
    return false;
  }
}

UniBestLap unigo_quick_best_lap(const std::string& address, const std::string& filename,
                                std::size_t limit, double timeout_s, const UrlOpener& opener) {
  try {
    const auto url = unigo_url(address, "/file?filename=" + percent_encode_filename(filename));
    auto response = open_within(url, timeout_s, opener);
    Bytes head = read_body(*response, limit);
    response->close();  // the rest of the file is not needed
    return parse_uni_best_lap(head);
  } catch (...) {
    return {};
  }
}

}  // namespace zek::unigo
