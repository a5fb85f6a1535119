#pragma once

// An HTTP/1.1 GET client over platform's TCP stream, for builds without libcurl (Windows).
// It speaks only what a lap timer needs: plain http to a dotted IPv4 address, one request per
// connection ("Connection: close"), a body framed by Content-Length, chunked encoding or the
// end of the connection. Like the libcurl opener, the time limit bounds the connect and every
// wait for data, and the connect and the response head together; the body only by the
// response's set_deadline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "unigo/http_opener.h"

namespace zek::unigo {

// Throws UnigoError when the URL is not "http://a.b.c.d[:port][/path]", the connection fails,
// no complete response head arrives in time, or the status is 400 or above ("HTTP Error 404").
std::unique_ptr<HttpResponse> open_plain_http(const std::string& url, double timeout_s);

// The parts of the client that read what the peer sent, apart from the socket (tests and the
// fuzz target drive them with bytes of their own).
struct HttpUrl {
  std::string host;  // as written in the URL, for the Host header
  std::string ip;
  std::uint16_t port = 80;
  std::string path;  // path and query, at least "/"
};
// Throws UnigoError unless the URL is "http://a.b.c.d[:port][/path]".
HttpUrl parse_http_url(const std::string& url);

// The receiving side of a connection: up to max_bytes within `wait`; 0 at its orderly end.
// Throws UnigoError on an error, or "timed out" when nothing came within `wait`.
using HttpReceive =
    std::function<std::size_t(std::uint8_t* buffer, std::size_t max_bytes, std::chrono::milliseconds wait)>;

// Reads a response head from `receive` (all of it within timeout_s from now, as every wait)
// and returns the response, whose body reads on from `receive`; `drop` is called when the
// response is closed. Throws UnigoError as open_plain_http does.
std::unique_ptr<HttpResponse> read_http_response(HttpReceive receive, std::function<void()> drop,
                                                 double timeout_s);

}  // namespace zek::unigo
