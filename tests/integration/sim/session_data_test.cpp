// Session files of the simulated dash: exact .xrz sizes, real zlib streams that inflate to
// the promised .xrk, a VTY frame with the label, the damaged and cut-off variants.

#include <zlib.h>

#include "sim/session_data.h"
#include "tests/integration/sim/sim_fixture.h"

namespace zek::simtest {
namespace {

using sim::SessionData;
using sim::SessionSpec;
using sim::StreamKind;

// The payload of the last frame tagged VTY\0, found by scanning the frame sequence.
std::optional<std::string> vty_label(const Bytes& xrk) {
  std::optional<std::string> label;
  std::size_t pos = 0;
  // The smallest frame is 20 bytes: a 12-byte header and an 8-byte footer round an empty payload.
  // Fewer bytes left than that end the loop.
  while (pos + 20 <= xrk.size()) {
    if (xrk[pos] != '<' || xrk[pos + 1] != 'h') return std::nullopt;  // not a frame sequence
    // The length follows '<', 'h' and the four tag characters, hence offset 6. It is checked
    // against the buffer before any payload byte is copied.
    const std::uint32_t n = u32_at(xrk, pos + 6);
    if (pos + 20 + n > xrk.size()) return std::nullopt;
    // The explicit length 4 keeps the trailing NUL, which a plain C string would drop from the
    // comparison.
    if (text_of(Bytes(xrk.begin() + pos + 2, xrk.begin() + pos + 6)) == std::string("VTY\0", 4))
      label = text_of(Bytes(xrk.begin() + pos + 12, xrk.begin() + pos + 12 + n));
    pos += 20 + n;
  }
  // Leftover bytes behind the last whole frame make the answer empty, just like a missing VTY
  // frame.
  return pos == xrk.size() ? label : std::nullopt;
}

class SessionSizes : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SessionSizes, ExactSizeInflatesToFramedXrk) {
  SessionSpec spec;
  spec.size = GetParam();
  spec.seed = GetParam() * 31;
  spec.venue_type = "Qualifying";
  auto data = SessionData::build(spec);
  const Bytes xrz = data->xrz_bytes();
  EXPECT_EQ(xrz.size(), GetParam());
  int status = 0;
  EXPECT_EQ(inflate_all(xrz, &status), data->xrk_bytes());
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(vty_label(data->xrk_bytes()), "Qualifying");
  EXPECT_EQ(sim::session_xrz_bytes(spec), xrz);  // deterministic
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionSizes,
                         ::testing::Values(200, 1000, 65472, 65473, 65535 + 600, 400000,
                                           3 * 1024 * 1024 + 7));

TEST(SessionData, TinyWishGivesTheSmallestWholeStream) {
  SessionSpec spec;
  // Too small for any zlib stream: the 2-byte header and 4-byte checksum alone take 6. The builder
  // must exceed the wish instead of cutting the stream.
  spec.size = 5;
  auto data = SessionData::build(spec);
  int status = 0;
  EXPECT_EQ(inflate_all(data->xrz_bytes(), &status), data->xrk_bytes());
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_LT(data->xrz_size(), 400u);
}

TEST(SessionData, DamagedAndCutOffStreams) {
  SessionSpec spec;
  spec.size = 500000;
  spec.stream = StreamKind::corrupt;
  int status = 0;
  auto corrupt = SessionData::build(spec);
  EXPECT_EQ(corrupt->xrz_size(), 500000u);
  // The damage is met before the end, so inflation stops with part of the content missing,
  // although the requested size is still honoured.
  const Bytes partial = inflate_all(corrupt->xrz_bytes(), &status);
  EXPECT_EQ(status, Z_DATA_ERROR);
  EXPECT_LT(partial.size(), corrupt->xrk_size());

  spec.stream = StreamKind::truncated;
  auto cut = SessionData::build(spec);
  EXPECT_EQ(cut->xrz_size(), 500000u);
  EXPECT_EQ(inflate_all(cut->xrz_bytes(), &status), cut->xrk_bytes());
  EXPECT_EQ(status, Z_BUF_ERROR);  // valid as far as it goes, no end marker
}

TEST(SessionData, LargeSessionStreamsInPieces) {
  SessionSpec spec;
  spec.size = 24ull * 1024 * 1024;
  auto data = SessionData::build(spec);
  ASSERT_EQ(data->xrz_size(), spec.size);
  z_stream z{};
  inflateInit(&z);
  std::vector<std::uint8_t> in(1 << 20), out(1 << 20);
  std::uint64_t offset = 0, inflated = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Refill only when the input is used up: a full output buffer can end a call with input still
    // waiting, and overwriting that would lose it.
    if (z.avail_in == 0) {
      const std::size_t n = data->read_xrz(offset, in.data(), in.size());
      offset += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      // Running dry before the end marker leaves rc at Z_OK, so the check for Z_STREAM_END fails.
      if (n == 0) break;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    inflated += out.size() - z.avail_out;
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);  // the Adler-32 over all pieces holds
  EXPECT_EQ(offset, spec.size);
  EXPECT_EQ(inflated, data->xrk_size());
}

}  // namespace
}  // namespace zek::simtest
