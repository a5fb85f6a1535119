#pragma once

// The program's one small HTTP client, for the maker's service (the update check and
// feedback): GET and POST of JSON, over libcurl on Linux (http_client_curl.cpp) and over Qt
// Network with Windows' own TLS on Windows (http_client_qt.cpp). HTTPS certificates and host
// names are verified, a proxy is taken from the environment (https_proxy, http_proxy, no_proxy)
// as curl reads it on Linux and from the system's settings on Windows, each request has a time
// limit for the whole exchange, and a reply larger than its cap is dropped as no answer. Only http and https are spoken; redirects are not
// followed. Never raises: every failure is a reply with `answered` false.

#include <cstddef>
#include <string>

#include "collect/http_reply.h"

namespace zek {

HttpReply http_get(const std::string& url, double timeout_s, std::size_t max_reply_bytes);

// The program is closing: every GET in flight (the update check) ends within a moment and new
// ones fail at once, so closing never waits out a slow or absent network. A report being
// POSTed is not abandoned: the user asked for it to be sent, and it finishes within its limit.
void http_abandon_checks(bool closing = true);  // false: requests run again (tests)
HttpReply http_post_json(const std::string& url, const std::string& json_body, double timeout_s,
                         std::size_t max_reply_bytes);

}  // namespace zek
