// A lap-timer file as the unit serves it: the download must keep a body only when it is
// whole and within its listed size (plus the margin), and the best lap read back from the
// disk must be the one read from the bytes; the quick best lap reads the head alone.
// Input: 4 bytes of listed size (little-endian; 0 = none listed), a flag byte (bit 0: send
// Content-Length, bit 1: announce one byte more than is sent), then the body.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "unigo/unipro_downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  using namespace zek::unigo;
  if (size < 5) return 0;
  const std::int64_t listed = data[0] | (data[1] << 8) | (data[2] << 16) | (std::int64_t{data[3]} << 24);
  const std::uint8_t flags = data[4];
  const Bytes body(data + 5, data + size);
  std::vector<std::pair<std::string, std::string>> headers;
  if (flags & 1) headers.emplace_back("Content-Length", std::to_string(body.size() + ((flags & 2) ? 1 : 0)));
  const UrlOpener opener = [&](const std::string&, double) {
    return std::make_unique<BufferedHttpResponse>(200, body, headers);
  };

  // One folder per fuzzing process, removed at its end.
  static const struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zek-fuzz-download-" + std::to_string(std::random_device()()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  const auto dest = folder.path / "session.part";
  const bool ok = unigo_download("10.0.0.1", "a.uni", dest, {}, 1.0, opener, {}, listed);
  if (ok) {
    if (body.size() > unigo_body_limit(listed)) __builtin_trap();
    if (std::filesystem::file_size(dest) != body.size()) __builtin_trap();
    if (parse_uni_best_lap_file(dest) != parse_uni_best_lap(body)) __builtin_trap();
  } else if (std::filesystem::exists(dest)) {
    __builtin_trap();  // a failed download keeps nothing
  }
  std::error_code ec;
  std::filesystem::remove(dest, ec);

  const UniBestLap quick = unigo_quick_best_lap("10.0.0.1", "a.uni", UNIGO_QUICK_LAP_BYTES, 1.0, opener);
  const std::size_t head = std::min(body.size(), UNIGO_QUICK_LAP_BYTES);
  if (quick != parse_uni_best_lap(ByteView(body.data(), head))) __builtin_trap();
  return 0;
}
