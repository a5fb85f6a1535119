#include "unigo/plain_http.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ipv4.h"
#include "platform/tcp_socket.h"
#include "unigo/text.h"

namespace zek::unigo {
namespace {

using platform::IoResult;
using platform::IoStatus;
using platform::TcpStream;

// A response head larger than this is not from a lap timer.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The words a user reads for a failed socket call; the OS text joins them for plain errors.
std::string describe(IoStatus status, int error_code) {
  switch (status) {
    case IoStatus::timeout:
      return "timed out";
    case IoStatus::refused:
      return "Connection refused";
    case IoStatus::reset:
      return "connection reset";
    case IoStatus::closed:
      return "connection closed";
    default:
      return error_code ? std::system_category().message(error_code) : "network error";
  }
}

using Clock = std::chrono::steady_clock;

class PlainResponse final : public HttpResponse {
 public:
  // `limit` bounds every wait; the head must be in by head_deadline.
  PlainResponse(HttpReceive receive, std::function<void()> drop, std::chrono::milliseconds limit,
                Clock::time_point head_deadline);
  ~PlainResponse() override { close(); }
  PlainResponse(const PlainResponse&) = delete;
  PlainResponse& operator=(const PlainResponse&) = delete;

  int status() const override { return status_; }
  std::optional<std::string> header(std::string_view name) const override {
    for (const auto& [k, v] : headers_)
      if (detail::iequals(k, name)) return v;
    return std::nullopt;
  }
  std::size_t read(std::uint8_t* buffer, std::size_t max_bytes) override;
  void close() override {
    if (drop_) std::exchange(drop_, nullptr)();
    done_ = true;
  }
  void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

 private:
  // Reads more of the connection into raw_; false at its orderly end.
  bool fill();
  void read_head();
  bool parse_head(std::string_view head);  // false for an interim 1xx answer
  // Next line of a chunked body (size line or the blank after a chunk), CRLF stripped.
  std::string chunk_line();
  std::size_t take(std::uint8_t* buffer, std::size_t max_bytes);

  HttpReceive receive_;
  std::function<void()> drop_;
  std::chrono::milliseconds limit_;
  Clock::time_point deadline_;  // of the head, then of the body when set
  std::vector<std::uint8_t> raw_;  // received, not yet handed out
  std::size_t raw_pos_ = 0;
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool chunked_ = false;
  std::optional<std::uint64_t> left_;  // bytes still due (Content-Length, or of this chunk)
  bool done_ = false;
};

PlainResponse::PlainResponse(HttpReceive receive, std::function<void()> drop,
                             std::chrono::milliseconds limit, Clock::time_point head_deadline)
    : receive_(std::move(receive)), drop_(std::move(drop)), limit_(limit), deadline_(head_deadline) {
  read_head();
  if (status_ >= 400) throw UnigoError("HTTP Error " + std::to_string(status_));
  deadline_ = Clock::time_point::max();  // the body: until the caller sets one
}

bool PlainResponse::fill() {
  // What was handed out is dropped, so that a peer sending heads or chunk lines without end
  // cannot grow the buffer past what one of them may hold.
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(raw_pos_));
  raw_pos_ = 0;
  // Each wait is bounded by the time limit and by the exchange's deadline, so a peer sending
  // a byte now and then cannot hold the request open.
  auto wait = limit_;
  if (deadline_ != Clock::time_point::max()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left <= std::chrono::milliseconds(0)) throw UnigoError("timed out");
    wait = std::min(wait, left);
  }
  std::uint8_t chunk[16384];
  std::size_t n = receive_(chunk, sizeof chunk, wait);
  if (n == 0) return false;
  raw_.insert(raw_.end(), chunk, chunk + n);
  return true;
}

void PlainResponse::read_head() {
  std::size_t searched = 0;  // bytes after raw_pos_ known to hold no head end
  for (;;) {
    auto begin = raw_.begin() + static_cast<std::ptrdiff_t>(raw_pos_);
    static constexpr char kEnd[] = "\r\n\r\n";
    // Only the new bytes are searched (and the three before them), so a head sent a byte at
    // a time costs no more than one sent at once.
    auto from = begin + static_cast<std::ptrdiff_t>(searched > 3 ? searched - 3 : 0);
    auto end = std::search(from, raw_.end(), kEnd, kEnd + 4);
    if (end == raw_.end()) {
      if (raw_.size() - raw_pos_ > kMaxHeadBytes) throw UnigoError("response head too large");
      searched = raw_.size() - raw_pos_;
      if (!fill()) throw UnigoError("no HTTP response");
      continue;
    }
    searched = 0;
    std::string_view head(reinterpret_cast<const char*>(&*begin), static_cast<std::size_t>(end - begin));
    raw_pos_ += head.size() + 4;
    if (parse_head(head)) return;
  }
}

bool PlainResponse::parse_head(std::string_view head) {
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.x 200 Reason"
  if (!status_line.starts_with("HTTP/") || status_line.size() < 12 || status_line[8] != ' ')
    throw UnigoError("not an HTTP response");
  int code = 0;
  auto digits = status_line.substr(9, 3);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + 3, code);
  if (ec != std::errc() || end != digits.data() + 3) throw UnigoError("not an HTTP response");
  // Returns before status_ and the headers are touched, so read_head() goes on to the next head
  // with nothing left over from this one.
  if (code < 200) return false;  // an interim answer; the real one follows
  status_ = code;
  headers_.clear();
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? "" : rest.substr(eol + 2);
    auto colon = line.find(':');
    // A line without a colon is skipped rather than failing the response.
    if (colon == std::string_view::npos) continue;
    headers_.emplace_back(detail::trim(line.substr(0, colon), detail::kHttpBlanks),
                          detail::trim(line.substr(colon + 1), detail::kHttpBlanks));
  }
  auto encoding = header("Transfer-Encoding");
  chunked_ = encoding && encoding->find("chunked") != std::string::npos;
  // Chunked framing takes precedence, so a Content-Length sent along with it is ignored.
  if (!chunked_) {
    if (auto length = header("Content-Length")) {
      std::uint64_t n = 0;
      // The whole value must be a number: "12, 12" or an overflowing length is an error, because a
      // wrong count would misplace the end of the body.
      auto [e, err] = std::from_chars(length->data(), length->data() + length->size(), n);
      if (err != std::errc() || e != length->data() + length->size())
        throw UnigoError("bad Content-Length: " + *length);
      left_ = n;
    }
  }
  // These answers have no body, so this overrides a Content-Length and spares read() from waiting
  // for the connection to close.
  if (status_ == 204 || status_ == 304) left_ = 0;
  return true;
}

std::string PlainResponse::chunk_line() {
  for (;;) {
    auto begin = raw_.begin() + static_cast<std::ptrdiff_t>(raw_pos_);
    static constexpr char kCrlf[] = "\r\n";
    auto end = std::search(begin, raw_.end(), kCrlf, kCrlf + 2);
    if (end != raw_.end()) {
      std::string line(begin, end);
      raw_pos_ += line.size() + 2;
      return line;
    }
    // Bounds how much is buffered while looking for a line end that may never come.
    if (raw_.size() - raw_pos_ > 1024) throw UnigoError("bad chunked body");
    if (!fill()) throw UnigoError("connection closed in the middle of the body");
  }
}

std::size_t PlainResponse::take(std::uint8_t* buffer, std::size_t max_bytes) {
  std::size_t n = std::min(max_bytes, raw_.size() - raw_pos_);
  // raw_ may already hold the next chunk's size line, which must not reach the caller: with 5
  // bytes due, 20 buffered and room for 8, 5 are copied.
  if (left_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *left_));
  std::memcpy(buffer, raw_.data() + raw_pos_, n);
  raw_pos_ += n;
  if (left_) *left_ -= n;
  return n;
}

std::size_t PlainResponse::read(std::uint8_t* buffer, std::size_t max_bytes) {
  if (done_ || max_bytes == 0) return 0;
  // An absent left_ means the first chunk, 0 a chunk that is used up. For
  // "5\r\nhello\r\n0\r\n\r\n" one read can return "hello"; the next takes the blank line, reads
  // size 0 and ends the body.
  if (chunked_ && (!left_ || *left_ == 0)) {
    if (left_) chunk_line();  // the CRLF that ends the previous chunk
    std::string size_line = chunk_line();
    // Anything after ";" is a chunk extension and is dropped; the size itself is hexadecimal, so
    // "1a" means 26 bytes.
    auto digits = size_line.substr(0, size_line.find(';'));
    std::uint64_t size = 0;
    auto [e, err] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || err != std::errc()) throw UnigoError("bad chunked body");
    if (size == 0) {  // the last chunk; trailers are not used
      close();
      return 0;
    }
    left_ = size;
  }
  // With Content-Length the body ends by count, without waiting for the unit to close the
  // connection.
  if (left_ && *left_ == 0) {
    close();
    return 0;
  }
  while (raw_pos_ == raw_.size()) {
    if (!fill()) {
      // A close marks a proper end only when neither a length nor chunking framed the body;
      // otherwise data is missing.
      if (left_ || chunked_) throw UnigoError("connection closed in the middle of the body");
      close();
      return 0;
    }
  }
  return take(buffer, max_bytes);
}

}  // namespace

HttpUrl parse_http_url(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      }))
    throw UnigoError("unsupported URL (only http:// is spoken): " + url);
  HttpUrl t;
  auto host_at = scheme.size();
  auto path_at = url.find_first_of("/?#", host_at);
  t.host = url.substr(host_at, path_at == std::string::npos ? std::string::npos : path_at - host_at);
  t.path = path_at == std::string::npos ? "/" : url.substr(path_at);
  if (auto hash = t.path.find('#'); hash != std::string::npos) t.path.resize(hash);
  if (t.path.empty() || t.path[0] != '/') t.path.insert(0, "/");
  t.ip = t.host;
  if (auto colon = t.host.rfind(':'); colon != std::string::npos) {
    t.ip = t.host.substr(0, colon);
    auto digits = std::string_view(t.host).substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port == 0 ||
        port > 65535)
      throw UnigoError("bad port in URL: " + url);
    t.port = static_cast<std::uint16_t>(port);
  }
  if (!platform::is_ipv4(t.ip)) throw UnigoError("not an IPv4 address: " + t.ip);
  return t;
}

std::unique_ptr<HttpResponse> read_http_response(HttpReceive receive, std::function<void()> drop,
                                                 double timeout_s) {
  const auto limit = std::max(platform::from_seconds(timeout_s), std::chrono::milliseconds(1));
  return std::make_unique<PlainResponse>(std::move(receive), std::move(drop), limit,
                                         Clock::now() + limit);
}

std::unique_ptr<HttpResponse> open_plain_http(const std::string& url, double timeout_s) {
  const HttpUrl t = parse_http_url(url);
  const auto limit = std::max(platform::from_seconds(timeout_s), std::chrono::milliseconds(1));
  const auto head_deadline = Clock::now() + limit;
  auto connected = TcpStream::connect(t.ip, t.port, limit);
  if (!connected) throw UnigoError(describe(connected.status, connected.error_code));
  auto stream = std::make_shared<TcpStream>(std::move(*connected.stream));
  stream->set_timeout(limit);
  // The unit answers one request per connection; anything it does not need (Accept,
  // keep-alive, compression) is left out, as the libcurl opener does.
  std::string request = "GET " + t.path + " HTTP/1.1\r\nHost: " + t.host +
                        "\r\nUser-Agent: " + UNIGO_USER_AGENT + "\r\nConnection: close\r\n\r\n";
  auto sent = stream->send_all(
      ByteView(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), limit);
  if (!sent.ok()) throw UnigoError(describe(sent.status, sent.error_code));
  auto receive = [stream](std::uint8_t* buffer, std::size_t max_bytes,
                          std::chrono::milliseconds wait) -> std::size_t {
    IoResult r = stream->recv(buffer, max_bytes, wait);
    if (r.status == IoStatus::closed) return 0;
    if (!r.ok()) throw UnigoError(describe(r.status, r.error_code));
    return r.bytes;
  };
  // The connect, the request and the head share one time limit.
  return std::make_unique<PlainResponse>(receive, [stream] { stream->close(); }, limit,
                                         head_deadline);
}

}  // namespace zek::unigo
