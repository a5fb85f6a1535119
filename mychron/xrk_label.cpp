// The session label of an ".xrk": the payload of its last "<hVTY\0" frame. The window
// stamps the label the user chose into a freshly converted file.
#include <array>
#include <fstream>
#include <stdexcept>

#include "mychron/stcp.h"
#include "mychron/xrk.h"
#include "platform/atomic_file.h"

namespace zek {
namespace {

constexpr std::array<std::uint8_t, 6> kVtyMagic = {'<', 'h', 'V', 'T', 'Y', 0};
constexpr std::string_view kVtyTag("VTY\0", 4);

// Offset of the last VTY header in the file, read in blocks (a header may straddle two).
std::optional<std::uint64_t> find_last_vty(std::ifstream& in) {
  std::optional<std::uint64_t> last;
  Bytes buf;
  std::uint64_t buf_offset = 0;  // file offset of buf[0]
  Bytes block(XRZ_BLOCK_SIZE);
  for (;;) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    buf.insert(buf.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i + kVtyMagic.size() <= buf.size(); ++i) {
      if (buf[i] == '<' && std::equal(kVtyMagic.begin(), kVtyMagic.end(), buf.begin() + i))
        last = buf_offset + i;
    }
    // Keep the last five bytes: the start of a header cut by the block boundary.
    const std::size_t keep = std::min<std::size_t>(buf.size(), kVtyMagic.size() - 1);
    buf_offset += buf.size() - keep;
    buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(keep));
  }
  if (in.bad()) throw std::runtime_error("read failed");
  return last;
}

void copy_range(std::ifstream& in, platform::AtomicFileWriter& out, std::uint64_t from,
                std::uint64_t to) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(from));
  Bytes block(XRZ_BLOCK_SIZE);
  std::uint64_t left = to > from ? to - from : 0;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(want));
    if (static_cast<std::size_t>(in.gcount()) != want) throw std::runtime_error("read failed");
    if (auto s = out.write(block.data(), want); !s) throw std::runtime_error(s.error);
    left -= want;
  }
}

}  // namespace

std::string ascii_label(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // One "?" per character: skip the continuation bytes of a multi-byte sequence.
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    std::size_t j = 1;
    while (j < len && i + j < utf8.size() &&
           (static_cast<unsigned char>(utf8[i + j]) & 0xC0) == 0x80)
      ++j;
    out.push_back('?');
    i += j;
  }
  return out;
}

Result<std::string> rewrite_xrk_venue_type(const std::filesystem::path& xrk,
                                           const std::string& label) {
  try {
    std::ifstream in(xrk, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + xrk.string());
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    const std::optional<std::uint64_t> at = find_last_vty(in);
    // The rewrite gives a reason, not a class of failure.
    if (!at) return Failure{FailureKind::unexpected, "no <hVTY frame found"};

    std::array<std::uint8_t, 4> len{};
    in.clear();
    in.seekg(static_cast<std::streamoff>(*at + 6));
    in.read(reinterpret_cast<char*>(len.data()), 4);
    if (in.gcount() != 4) throw std::runtime_error("VTY frame header is cut off");
    const std::uint64_t old_end = *at + FRAME_HEADER_SIZE + read_u32le(len.data()) + FRAME_FOOTER_SIZE;

    const std::string text = ascii_label(label);
    const Bytes frame = build_frame(kVtyTag, to_bytes(text));
    platform::AtomicFileWriter out;
    if (auto s = out.open(xrk, ".tmp"); !s) throw std::runtime_error(s.error);
    copy_range(in, out, 0, *at);
    if (auto s = out.write(frame.data(), frame.size()); !s) throw std::runtime_error(s.error);
    copy_range(in, out, std::min(old_end, size), size);
    in.close();
    if (auto s = out.commit(); !s) throw std::runtime_error(s.error);
    return "VTY -> '" + label + "'";
  } catch (const std::exception& e) {
    return Failure{FailureKind::unexpected, std::string("rewrite error: ") + e.what()};
  }
}

}  // namespace zek
