#pragma once

// The UNIGO ONE's three HTTP endpoints: identity "/info?laptimer", file list
// "/file?filelist" and file content "/file?filename={name}", all GET on port 80.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "unigo/http_opener.h"
#include "unigo/uni_records.h"

namespace zek::unigo {

inline constexpr std::uint16_t UNIGO_PORT = 80;
inline constexpr std::size_t UNIGO_READ_SIZE = 65536;        // download reads
inline constexpr std::size_t UNIGO_QUICK_LAP_BYTES = 65536;  // head read for the best lap

// (bytes received so far, total from Content-Length or 0)
using UnigoProgress = std::function<void(std::int64_t received, std::int64_t total)>;
// Asked after every read of a download: true ends the transfer there (the caller is closing).
using UnigoCancelled = std::function<bool()>;

// "http://{address}:80{path_and_query}"; throws UnigoError unless address is dotted IPv4.
std::string unigo_url(const std::string& address, const std::string& path_and_query);

// True only when "/info?laptimer" names a UNIGO ONE ("model_name" "unigo-one", any case).
// Every failure answers false. Like the file list and a file's head, the reply must be in
// within the time limit, however slowly it comes.
bool unigo_probe(const std::string& address, double timeout_s = 1.5, const UrlOpener& opener = {});

// The identity probe for a caller that drives the connection itself (a sweep keeps hundreds
// of them in flight on one thread): the request to send and the reply judged as it arrives,
// with the limits unigo_probe has (a response head of at most 64 KiB, a body of at most
// 1 MiB). The time limit is the caller's: the whole exchange within it.
class UnigoProbeExchange {
 public:
  // Throws UnigoError unless address is dotted IPv4.
  explicit UnigoProbeExchange(const std::string& address, std::uint16_t port = UNIGO_PORT);

  const std::string& request() const { return request_; }
  // Takes the bytes that arrived. False once no more are needed: the reply is complete, or
  // past a limit and so no UNIGO ONE's.
  bool take(ByteView bytes);
  // The verdict on what arrived, as unigo_probe would give it; `closed` says the peer ended
  // the connection (a reply without a length ends there).
  bool is_unigo(bool closed) const;

 private:
  bool framing_complete();

  std::string request_;
  Bytes received_;
  bool refused_ = false;
  bool complete_ = false;
  // The response head, once its end is in.
  std::size_t head_searched_ = 0;
  std::size_t head_start_ = 0;
  std::optional<std::size_t> body_start_;
  std::optional<std::uint64_t> content_length_;
  bool chunked_ = false;
  std::size_t next_chunk_ = 0;    // where the next chunk's size line starts
  std::uint64_t chunk_bytes_ = 0;  // body bytes in the chunks walked so far
};

// The "files" entries of the file list as a JSON array (empty when the member is missing or
// null), each entry as the unit sent it. Throws UnigoError when the fetch fails or the reply
// is not a JSON object with a list there, or nests deeper than the JSON depth limit.
nlohmann::json unigo_filelist(const std::string& address, double timeout_s = UNIGO_TIMEOUT,
                              const UrlOpener& opener = {});

// A value the unit sent, as text the way it reads when printed: strings as they are, numbers,
// booleans and null in JSON's spelling. Nothing for a list or an object: a peer's value of
// any shape is never rendered (it could nest thousands of levels deep).
std::optional<std::string> json_scalar_text(const nlohmann::json& value);

// How far a file's body may run: its listed size plus a margin (64 KiB, or a sixteenth of
// the size for large files); without a listed size (0 or less), a ceiling far above any real
// session file.
inline constexpr std::uint64_t UNIGO_SIZE_MARGIN = 64 * 1024;
inline constexpr std::uint64_t UNIGO_UNLISTED_MAX_BYTES = 256ull << 20;
std::uint64_t unigo_body_limit(std::int64_t listed_size);
// The slowest a download may go on average before its overall deadline (time limit plus the
// body's size at this rate) ends it.
inline constexpr double UNIGO_SLOWEST_BYTES_PER_SECOND = 16 * 1024;

// Streams the file into `destination` (its folder is created; the file itself is created
// afresh, whatever was at that name is removed first, a link included) in 64 KiB reads,
// calling progress after each. True only when the whole body arrived and was written; false
// on any failure, when `cancelled` answers true after a read, when the body runs past
// unigo_body_limit(listed_size) (or announces that much), or when it is not over by its
// deadline; a failed download leaves no file. The destination is the caller's choice: this
// function never builds a path from the listed name.
bool unigo_download(const std::string& address, const std::string& filename,
                    const std::filesystem::path& destination, const UnigoProgress& progress = {},
                    double timeout_s = 60.0, const UrlOpener& opener = {},
                    const UnigoCancelled& cancelled = {}, std::int64_t listed_size = 0);

// Best lap from the first `limit` bytes of the file (the unit cannot serve ranges, so the
// connection is dropped after the head). {absent, 0} on any failure.
UniBestLap unigo_quick_best_lap(const std::string& address, const std::string& filename,
                                std::size_t limit = UNIGO_QUICK_LAP_BYTES, double timeout_s = 6.0,
                                const UrlOpener& opener = {});

}  // namespace zek::unigo
