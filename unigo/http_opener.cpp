/*
 * Holds the HTTP parts that do not depend on which client makes the connection: choosing and
 * wrapping openers, collecting header lines, draining a body and converting text. An opener is a
 * callable that takes a URL and a timeout and gives a response. PortRedirect may nest another
 * opener, and network_port unwraps that nesting by asking std::function for its concrete target
 * type, so the wrappers must remain distinct named types.
 */
#include "unigo/http_opener.h"

#include <algorithm>
#include <cstring>

#include "unigo/text.h"

namespace zek::unigo {
namespace {

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p (1..4), or 0 when it is not one.
std::size_t utf8_sequence(const std::uint8_t* p, std::size_t left) {
  std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first, so p[1] is never read past the end. ED A0 80, which would be
  // surrogate U+D800, fails because A0 is above the narrowed limit 9F.
  if (left < n || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (!is_continuation(p[i])) return 0;
  return n;
}

}  // namespace

namespace {

// The default opener as a named type, so network_port can recognise it.
struct DefaultOpener {
  std::unique_ptr<HttpResponse> operator()(const std::string& url, double timeout_s) const {
    return default_opener(url, timeout_s);
  }
};

}  // namespace

UrlOpener opener_or_default(const UrlOpener& opener) {
  if (opener) return opener;
  return DefaultOpener{};
}

namespace {

// What opener_with_port returns: a named type, so network_port can see through it.
struct PortRedirect {
  std::uint16_t port;
  UrlOpener inner;  // empty: the default opener

  // Replaces or adds the port in the URL, then calls the inner opener. With port 8080, host:80/a
  // and host/a both become host:8080/a; a URL without "://" passes unchanged.
  std::unique_ptr<HttpResponse> operator()(const std::string& url, double timeout_s) const {
    std::string rewritten = url;
    auto scheme = url.find("://");
    if (scheme != std::string::npos) {
      auto host_at = scheme + 3;
      auto path_at = url.find('/', host_at);
      std::string authority = url.substr(host_at, path_at == std::string::npos ? std::string::npos
                                                                               : path_at - host_at);
      auto colon = authority.rfind(':');
      if (colon != std::string::npos) authority.resize(colon);
      rewritten = url.substr(0, host_at) + authority + ":" + std::to_string(port) +
                  (path_at == std::string::npos ? "" : url.substr(path_at));
    }
    return opener_or_default(inner)(rewritten, timeout_s);
  }
};

}  // namespace

UrlOpener opener_with_port(std::uint16_t port, UrlOpener inner) {
  return PortRedirect{port, std::move(inner)};
}

std::optional<std::uint16_t> network_port(const UrlOpener& opener) {
  // An empty opener stands for the default one, so both report the standard HTTP port.
  if (!opener || opener.target<DefaultOpener>()) return std::uint16_t{80};
  const auto* redirect = opener.target<PortRedirect>();
  if (!redirect) return std::nullopt;
  // An inner redirect rewrites the port again; an inner opener of any other kind is opaque.
  if (redirect->inner) return network_port(redirect->inner);
  return redirect->port;
}

BufferedHttpResponse::BufferedHttpResponse(int status, Bytes body,
                                           std::vector<std::pair<std::string, std::string>> headers)
    : status_(status), body_(std::move(body)), headers_(std::move(headers)) {}

// Names compare without regard to case, and the first match wins.
std::optional<std::string> BufferedHttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers_)
    if (detail::iequals(k, name)) return v;
  return std::nullopt;
}

std::size_t BufferedHttpResponse::read(std::uint8_t* buffer, std::size_t max_bytes) {
  // pos_ never passes the end, so the subtraction cannot wrap; once everything is read this
  // returns 0.
  std::size_t n = std::min(max_bytes, body_.size() - pos_);
  if (n) std::memcpy(buffer, body_.data() + pos_, n);
  pos_ += n;
  return n;
}

// Gives 0 for a missing or unusable length as well as for a real zero, so callers cannot tell
// these apart.
std::int64_t parse_content_length(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::int64_t total = 0;
  for (char c : *text) {
    if (c == ' ' || c == '\t') continue;
    // The bound guarantees that total * 10 + 9 still fits in 64 bits.
    if (c < '0' || c > '9' || total > (INT64_MAX - 9) / 10) return 0;  // unusable: unknown total
    total = total * 10 + (c - '0');
  }
  return total;
}

// Returns false once the head exceeds its size limit. The count is not reset by a new status line,
// so interim answers use up the same allowance. Lines without a colon are counted but otherwise
// ignored.
bool HeaderLines::add(std::string_view line, long status) {
  bytes_ += line.size();
  if (bytes_ > kMaxHeadBytes) return false;
  if (line.starts_with("HTTP/")) {
    headers_.clear();  // a new status line: an interim 1xx answer came before
  } else if (line == "\r\n" || line == "\n") {
    // A 100 answer's blank line leaves the head incomplete; the one after a following 200
    // completes it.
    if (status >= 200) complete_ = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers_.emplace_back(detail::trim(line.substr(0, colon), detail::kHttpBlanks),
                          detail::trim(line.substr(colon + 1), detail::kHttpBlanks));
  }
  return true;
}

std::optional<std::string> HeaderLines::find(std::string_view name) const {
  for (const auto& [k, v] : headers_)
    if (detail::iequals(k, name)) return v;
  return std::nullopt;
}

// Reads until the end of the body or the limit, and a body cut at the limit looks like a complete
// one. With a limit of 100000, a full first read of 65536 leaves room to ask for 34464.
Bytes read_body(HttpResponse& response, std::size_t limit) {
  Bytes body;
  std::uint8_t chunk[65536];
  while (body.size() < limit) {
    std::size_t want = std::min(sizeof chunk, limit - body.size());
    std::size_t n = response.read(chunk, want);
    if (n == 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

std::string decode_utf8_lossy(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = utf8_sequence(bytes.data() + i, bytes.size() - i);
    if (n == 0) {
      // Each bad byte becomes one U+FFFD and decoding resumes at the very next byte: E2 82 41
      // gives two replacements and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    i += n;
  }
  return out;
}

// Works byte by byte, so a space becomes %20 and the UTF-8 bytes C3 A9 become %C3%A9. Slashes stay
// as path separators. A percent sign is encoded too, so a name must not be passed through twice.
std::string percent_encode_filename(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() * 3);
  // Unsigned, because a negative char would give a negative index into hex.
  for (unsigned char c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '.' || c == '-' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace zek::unigo
