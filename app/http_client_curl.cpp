/*
 * Runs one blocking libcurl transfer per call, on the calling thread, and turns its outcome into
 * an HttpReply. GET and POST share one routine and differ in the body sent and in whether the
 * program's closing may cut them short. During the transfer libcurl calls back twice over: to hand
 * on reply bytes, counted against the cap, and to ask whether to give up. The closing flag and the
 * one-time library set-up are the only state that requests share.
 */
#include "app/http_client.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <curl/curl.h>

namespace zek {

namespace {

constexpr const char* kUserAgent = "Trakfetch";

// over_cap lets perform tell a reply refused for its size from other write errors, which libcurl
// reports with the same code.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool over_cap = false;
};

// With a cap of 10 and 8 bytes held, a chunk of 2 is kept and a chunk of 3 is refused whole, so
// body never outgrows cap.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    // Returning less than given ends the transfer with a write error.
    sink->over_cap = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Set once the program is closing: an update check still in flight gives up at once.
std::atomic<bool> closing{false};

// libcurl asks this between steps of a transfer (several times a second, and during the name
// lookup and connect): a non-zero answer ends the transfer.
int abandon_when_closing(void* abandonable, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The pointer is only a yes/no mark: null means the transfer runs on even while closing.
  return abandonable != nullptr && closing.load() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A null post_body makes a GET; an empty string still makes a POST.
HttpReply perform(const std::string& url, const std::string* post_body, double timeout_s,
                  std::size_t max_reply_bytes, bool abandonable) {
  global_init();
  HttpReply reply;
  if (abandonable && closing.load()) {
    reply.error = "the program is closing";
    return reply;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "cannot start an HTTP request";
    return reply;
  }
  Sink sink;
  sink.cap = max_reply_bytes;
  // libcurl reads a timeout of 0 as no limit, hence the floor: 0.0004 s is cut to 0 and raised to
  // 1 ms.
  const long limit_ms = std::max(1L, static_cast<long>(timeout_s * 1000.0));
  curl_slist* headers = nullptr;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Worker threads: no signals for the time limits.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // This refuses a declared length over the cap early; collect_body still counts, for replies that
  // declare none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Progress callbacks are off by default; without this line abandon_when_closing would not be
  // called.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abandon_when_closing);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abandonable ? &closing : nullptr);
  headers = curl_slist_append(headers, "Accept: application/json");
  if (post_body) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so the caller's string must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(curl);
  // An error status such as 404 also arrives here as an answer, because libcurl is not told to
  // fail on it.
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.answered = true;
    reply.status = static_cast<int>(status);
    reply.body = std::move(sink.body);
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    reply.error = "the program is closing";
  } else if (sink.over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
    reply.error = "reply larger than " + std::to_string(max_reply_bytes) + " bytes";
  } else {
    reply.error = curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

HttpReply http_get(const std::string& url, double timeout_s, std::size_t max_reply_bytes) {
  return perform(url, nullptr, timeout_s, max_reply_bytes, /*abandonable=*/true);
}

void http_abandon_checks(bool now_closing) { closing.store(now_closing); }

HttpReply http_post_json(const std::string& url, const std::string& json_body, double timeout_s,
                         std::size_t max_reply_bytes) {
  return perform(url, &json_body, timeout_s, max_reply_bytes, /*abandonable=*/false);
}

}  // namespace zek
