// default_opener over libcurl's multi interface, so the caller pulls the body piece by piece
// (a partial read can stop early and drop the connection) and every wait has our own limit.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/tcp_socket.h"
#include "unigo/http_opener.h"
#include "unigo/text.h"

namespace zek::unigo {
namespace {

using Clock = std::chrono::steady_clock;

// Global initialisation must not race on libcurl builds where it is not thread-safe; call_once
// makes concurrent first requests wait for a single run.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One GET request. The constructor blocks until the head is complete, then read pulls the body on
// demand; both drive curl through pump, and the callbacks run inside it on the caller's thread.
// Curl holds pointers to this object and to errbuf_, so it can be neither copied nor moved.
class CurlResponse final : public HttpResponse {
 public:
  CurlResponse(const std::string& url, double timeout_s);
  ~CurlResponse() override { close(); }
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  int status() const override { return status_; }
  std::optional<std::string> header(std::string_view name) const override;
  std::size_t read(std::uint8_t* buffer, std::size_t max_bytes) override;
  void close() override;
  void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self);
  void pump(bool want_headers);
  void check_time() const;
  [[noreturn]] void fail() const;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};

  std::string body_;  // received, not yet read
  // Index of the first unread byte; equal to the size of body_ when nothing is waiting.
  std::size_t body_pos_ = 0;
  HeaderLines headers_;
  bool head_too_large_ = false;
  bool finished_ = false;
  // Meaningful only once finished_ is set.
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  std::chrono::milliseconds idle_limit_;
  // Renewed by both callbacks; the idle limit counts from here.
  Clock::time_point last_progress_;
  Clock::time_point deadline_;  // of the connect and head, then of the body when set
};

// The initialisers build on each other, so idle_limit_, last_progress_ and deadline_ must stay
// declared in this order.
CurlResponse::CurlResponse(const std::string& url, double timeout_s)
    : idle_limit_(platform::from_seconds(timeout_s)),
      last_progress_(Clock::now()),
      deadline_(last_progress_ + idle_limit_) {
  ensure_curl_initialised();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) {
    close();
    throw UnigoError("could not start an HTTP request");
  }
  // The unit answers one request per connection; anything it does not need (Accept, a
  // proxy, redirects, other protocols) is left out.
  request_headers_ = curl_slist_append(request_headers_, "Accept:");
  request_headers_ = curl_slist_append(request_headers_, "Connection: close");
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, UNIGO_USER_AGENT);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, request_headers_);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // Zero would select curl's own long default, so the value is kept at 1 ms or more.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, idle_limit_.count())));
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
#else
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP));
#endif
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_multi_add_handle(multi_, easy_);

  // A constructor that throws never gets its destructor run, so the handles must be released here
  // before the error goes on.
  try {
    while (!headers_.complete() && !finished_) {
      pump(true);
      // Time is checked only if the head is still incomplete, so a head that arrives just at the
      // limit is accepted.
      if (!headers_.complete() && !finished_) check_time();
    }
    if (head_too_large_) throw UnigoError("response head too large");
    if (!headers_.complete()) fail();
    // Until here the timeout capped connect and head together: with 10 s, a head that trickles in
    // for longer fails. From now on 10 s is the longest allowed silence, and a steady body may
    // take any time.
    deadline_ = Clock::time_point::max();  // the body: until the caller sets one
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    // Redirects are not followed, so a 3xx answer reaches the caller as an ordinary response.
    if (status_ >= 400) throw UnigoError("HTTP Error " + std::to_string(status_));
  } catch (...) {
    close();
    throw;
  }
}

std::size_t CurlResponse::on_header(char* data, std::size_t size, std::size_t n, void* self) {
  auto* r = static_cast<CurlResponse*>(self);
  r->last_progress_ = Clock::now();
  long code = 0;
  // The status goes along with the line so that headers_ can tell the blank line ending an interim
  // answer from the one ending the real head.
  curl_easy_getinfo(r->easy_, CURLINFO_RESPONSE_CODE, &code);
  if (!r->headers_.add(std::string_view(data, size * n), code)) {
    r->head_too_large_ = true;
    // The aborted transfer then shows up in pump as finished, which ends the constructor's loop;
    // the flag is tested there before the general failure, so the error names the real cause.
    return 0;  // less than given: curl ends the transfer
  }
  return size * n;
}

std::size_t CurlResponse::on_body(char* data, std::size_t size, std::size_t n, void* self) {
  auto* r = static_cast<CurlResponse*>(self);
  // Space is reclaimed only when everything has been read, so unread bytes never have to be moved.
  if (r->body_pos_ == r->body_.size()) {
    r->body_.clear();
    r->body_pos_ = 0;
  }
  r->body_.append(data, size * n);
  r->last_progress_ = Clock::now();
  return size * n;
}

// Lets curl move the transfer on; when that brought nothing the caller waits for, waits for
// socket activity, at most until the idle limit.
void CurlResponse::pump(bool want_headers) {
  int running = 0;
  CURLMcode mc = curl_multi_perform(multi_, &running);
  if (mc != CURLM_OK) throw UnigoError(curl_multi_strerror(mc));
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
    if (m->msg == CURLMSG_DONE) {
      finished_ = true;
      result_ = m->data.result;
    }
  }
  if (finished_ || body_pos_ < body_.size() || (want_headers && headers_.complete())) return;
  // With a 10 s idle limit and the last byte 9.7 s ago, this leaves 300 ms. Once the limit has
  // passed it is negative and clamps to 0, so there is no wait and the caller's check_time throws.
  // One wait lasts at most a second.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::min(last_progress_ + idle_limit_, deadline_) - Clock::now());
  int wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
  // Unlike curl_multi_wait, this waits even while curl has no socket to watch, so the callers'
  // loops do not spin.
  if (wait_ms > 0) curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
}

void CurlResponse::check_time() const {
  const auto now = Clock::now();
  if (now - last_progress_ >= idle_limit_ || now >= deadline_) throw UnigoError("timed out");
}

void CurlResponse::fail() const {
  // The transfer ended without an error, yet no complete head came.
  if (result_ == CURLE_OK) throw UnigoError("no HTTP response");
  // The buffer holds curl's detailed message when there is one; the fixed text for the code is the
  // fallback.
  std::string why = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(result_));
  // curl says "Couldn't connect to server" for refused and unreachable alike; the OS error
  // tells the user which one it was.
  long os_error = 0;
  if (easy_ && curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
    auto os_text = std::system_category().message(static_cast<int>(os_error));
    if (why.find(os_text) == std::string::npos) why += " (" + os_text + ")";
  }
  throw UnigoError(why);
}

std::optional<std::string> CurlResponse::header(std::string_view name) const {
  return headers_.find(name);
}

// Blocks until at least one byte is there or the transfer ends, and may return less than asked
// for. Zero means the end of the body, or that the response was closed; timeouts and transfer
// errors throw.
std::size_t CurlResponse::read(std::uint8_t* buffer, std::size_t max_bytes) {
  if (!easy_) return 0;
  if (Clock::now() >= deadline_) throw UnigoError("timed out");  // even while data flows
  while (body_pos_ == body_.size() && !finished_) {
    pump(false);
    if (body_pos_ == body_.size() && !finished_) check_time();
  }
  if (body_pos_ < body_.size()) {
    std::size_t n = std::min(max_bytes, body_.size() - body_pos_);
    std::memcpy(buffer, body_.data() + body_pos_, n);
    body_pos_ += n;
    return n;
  }
  // A broken transfer is reported only after the bytes that came before the break have been handed
  // out.
  if (result_ != CURLE_OK) fail();
  return 0;
}

// The easy handle leaves the multi handle before either is freed, and the header list goes last
// because the easy handle refers to it. Clearing the pointers makes a second call harmless, such
// as the destructor's after an explicit close.
void CurlResponse::close() {
  if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  if (request_headers_) curl_slist_free_all(request_headers_);
  easy_ = nullptr;
  multi_ = nullptr;
  request_headers_ = nullptr;
}

}  // namespace

// Returns once the head has arrived, with a status below 400; anything else throws.
std::unique_ptr<HttpResponse> default_opener(const std::string& url, double timeout_s) {
  return std::make_unique<CurlResponse>(url, timeout_s);
}

}  // namespace zek::unigo
