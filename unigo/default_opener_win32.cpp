// Windows has no libcurl here: the driver's requests go through the plain HTTP client.

#include "unigo/http_opener.h"
#include "unigo/plain_http.h"

namespace zek::unigo {

std::unique_ptr<HttpResponse> default_opener(const std::string& url, double timeout_s) {
  return open_plain_http(url, timeout_s);
}

}  // namespace zek::unigo
