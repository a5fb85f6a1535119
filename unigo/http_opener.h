#pragma once

// The HTTP client of the lap-timer driver: one GET per connection with a time limit, the
// body streamed in reads. Every HTTP operation of the driver takes a UrlOpener, so tests and
// the demo can answer requests without a unit (or reach a unit on another port).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"

namespace zek::unigo {

inline constexpr double UNIGO_TIMEOUT = 4.0;  // default HTTP time limit, seconds
inline constexpr const char* UNIGO_USER_AGENT = "Mozilla/5.0";

// A failed request: refused, timed out, an HTTP error status, a broken body.
class UnigoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open response: status and headers are in, the body is read in pieces.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual int status() const = 0;
  // Header value, the name compared without regard to case; absent when missing.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // Up to max_bytes of the body; 0 only at its end. Throws UnigoError when the transfer
  // fails or no data arrives within the time limit.
  virtual std::size_t read(std::uint8_t* buffer, std::size_t max_bytes) = 0;
  // Drops the connection, even in the middle of the body. The destructor does it too.
  virtual void close() = 0;
  // The whole exchange ends by `deadline`: a read that would wait past it throws UnigoError
  // ("timed out") however steadily the peer trickles. The network openers hold the response
  // head to its own time limit from the start; responses without a network ignore this.
  virtual void set_deadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

// (URL, time limit in seconds) -> open response; throws UnigoError on connection or HTTP
// errors (status 400 and above).
using UrlOpener =
    std::function<std::unique_ptr<HttpResponse>(const std::string& url, double timeout_s)>;

// libcurl: GET on a fresh connection, "User-Agent: Mozilla/5.0", no proxy, plain http only.
// The time limit bounds the connect and every wait for data, and the connect and response
// head together; the body only by set_deadline (a download's deadline follows its size, so a
// slow but moving download is not cut off).
std::unique_ptr<HttpResponse> default_opener(const std::string& url,
                                              double timeout_s = UNIGO_TIMEOUT);

// The opener itself when set, else default_opener.
UrlOpener opener_or_default(const UrlOpener& opener);

// Sends every request to another port ("http://a.b.c.d:80/…" -> "http://a.b.c.d:{port}/…")
// through `inner`; for units that are not on port 80 (the simulator, the built-in demo).
UrlOpener opener_with_port(std::uint16_t port, UrlOpener inner = {});

// The port an opener reaches units on when it goes over the network as the default opener
// does: 80 for no opener, the port of opener_with_port around none. Nothing for an opener
// that answers some other way (a test's, a fake's), which only a call through it can ask.
std::optional<std::uint16_t> network_port(const UrlOpener& opener);

// A response held in memory, for openers that answer without a network.
class BufferedHttpResponse final : public HttpResponse {
 public:
  BufferedHttpResponse(int status, Bytes body,
                       std::vector<std::pair<std::string, std::string>> headers = {});
  int status() const override { return status_; }
  std::optional<std::string> header(std::string_view name) const override;
  std::size_t read(std::uint8_t* buffer, std::size_t max_bytes) override;
  void close() override { pos_ = body_.size(); }

 private:
  int status_;
  Bytes body_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t pos_ = 0;
};

// The number in a Content-Length header: digits with blanks around or between them; 0 when
// missing, empty, not a number or too large for 64 bits (an unknown total).
std::int64_t parse_content_length(const std::optional<std::string>& text);

// A response head as libcurl hands it over, one line at a time. Refuses a head larger than
// kMaxHeadBytes (a peer could send header lines without end).
class HeaderLines {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  // Takes one line with its line end; `status` is the status code of the response the line
  // belongs to. False when the head has grown too large.
  bool add(std::string_view line, long status);
  bool complete() const { return complete_; }
  std::optional<std::string> find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::size_t bytes_ = 0;
  bool complete_ = false;
};

// Reads the body to its end, or until `limit` bytes are in.
Bytes read_body(HttpResponse& response,
                std::size_t limit = std::numeric_limits<std::size_t>::max());

// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(ByteView bytes);

// The file name as it goes into "/file?filename=": UTF-8 bytes, letters, digits and
// "_.-~/" kept, everything else %XX, so a listed name can never add a parameter or change
// the request line.
std::string percent_encode_filename(std::string_view name);

}  // namespace zek::unigo
