// The file side of the inflater: fuzzed streams, fed in fuzzed pieces into a real
// ".xrk.part" under a small size limit. Nothing on disk ever passes the limit, nothing is
// left half-written, and below the limit the verdict is the stream checker's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "mychron/xrk.h"
#include "mychron/xrz_sink.h"

namespace {

namespace fs = std::filesystem;

// A folder of this run's own, gone when the fuzzer exits.
struct Folder {
  fs::path path =
      fs::temp_directory_path() / ("zek_fuzz_xrz_sink_" + std::to_string(std::random_device{}()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  if (size < 2) return 0;
  const std::size_t piece = 1 + static_cast<std::size_t>(data[0]) * 257;
  const std::uint64_t limit = 1 + static_cast<std::uint64_t>(data[1]) * 4096;
  const ByteView stream(data + 2, size - 2);
  const fs::path xrz = folder() / "s.xrz";
  const fs::path xrk = folder() / "s.xrk";
  const fs::path part = folder() / "s.xrk.part";

  ZlibStreamChecker checker;
  {
    XrzSink sink(xrz, limit);
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const ByteView chunk = stream.subspan(at, std::min(piece, stream.size() - at));
      sink.feed(chunk);
      checker.feed(chunk);
      if (size_or_zero(part) > limit) __builtin_trap();
    }
    if (!sink.over_limit() && sink.state() != checker.state()) __builtin_trap();
    if (sink.over_limit() || sink.state() != StreamState::corrupt) {
      bool committed = false;
      try {
        sink.commit_xrk();
        committed = true;
      } catch (const std::exception&) {
      }
      if (committed && (sink.over_limit() || size_or_zero(xrk) > limit)) __builtin_trap();
      if (!committed && fs::exists(xrk)) __builtin_trap();
    } else {
      sink.discard();
    }
  }
  if (fs::exists(part)) __builtin_trap();
  std::error_code ec;
  fs::remove(xrk, ec);
  return 0;
}
