#pragma once

// An HTTP/1.1 GET client over platform's TCP stream, for builds without libcurl (Windows).
// It speaks only what a lap timer needs: plain http to a dotted IPv4 address, one request per
// connection ("Connection: close"), a body framed by Content-Length, chunked encoding or the
// end of the connection. Like the libcurl opener, the time limit bounds the connect and every
// wait for data, not the whole transfer.

#include <memory>
#include <string>

#include "unigo/http_opener.h"

namespace zek::unigo {

// Throws UnigoError when the URL is not "http://a.b.c.d[:port][/path]", the connection fails,
// no complete response head arrives in time, or the status is 400 or above ("HTTP Error 404").
std::unique_ptr<HttpResponse> open_plain_http(const std::string& url, double timeout_s);

}  // namespace zek::unigo
