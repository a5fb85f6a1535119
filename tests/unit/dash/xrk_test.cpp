/*
 * Checks the turning of ".xrz" zlib streams into ".xrk" files and the rewriting of the session
 * label inside an ".xrk", on data built here. Pseudo-random content is deflated once into a shared
 * stream, and whole, cut, damaged or extended copies of it feed the parameterized tests. The same
 * bytes go through the calls that take a finished file and through the checker and sink fed piece
 * by piece, and verdict, output and leftover files are compared. Later tests cap streams that
 * inflate enormously, then build label frames byte by byte and expect only the last one to change.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/mychron_downloader.h"
#include "mychron/xrk.h"
#include "mychron/xrz_sink.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// Session-like content that compresses but not to nothing.
Bytes content(std::size_t n, std::uint32_t seed = 7) {
  // The generator steps on every byte, even where a letter is stored, so a length and seed fix the
  // whole content. Of each 64 bytes, 40 follow a seven-letter cycle and 24 are pseudo-random, so
  // the deflated size stays above roughly three eighths of the input.
  Bytes out(n);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>((i % 64 < 40) ? 'a' + (i % 7) : (x >> 24));
  }
  return out;
}

Bytes deflate_all(const Bytes& in) {
  // n goes in as the room available and comes back as the bytes written, hence the second resize.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

// What a one-shot inflate gives of a (possibly cut) stream.
Bytes inflate_prefix(const Bytes& in) {
  z_stream z{};
  inflateInit(&z);
  Bytes out;
  std::uint8_t buf[65536];
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    int rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Output is kept before this check, so the bytes ahead of an error or the end survive. Used-up
    // input alone does not end the loop: a full buffer may mean more output is still pending
    // inside zlib.
    if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  return out;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as empty, so a missing output shows up as a failed
  // comparison, not as an exception.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const Bytes& b) {
  // The stream closes when the function returns, so the bytes are on file before the code under
  // test opens it.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The extra 17 bytes make the length odd, so the last block is a partial one for any even block
// size. kStream is built from kPlain and has to stay below it: globals in one source file are
// initialized in order of definition.
const Bytes kPlain = content(3 * 1024 * 1024 + 17);
const Bytes kStream = deflate_all(kPlain);

// n must not exceed b.size(); the iterator range is not checked.
Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

Bytes damaged() {
  Bytes b = kStream;
  // XOR with a nonzero value changes each of the 64 bytes. The header and the first half stay
  // intact, so the fault appears only after much good output.
  for (std::size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) b[i] ^= 0x5A;
  return b;
}

Bytes with_trailer() {
  Bytes b = kStream;
  // These bytes come after the stream's own checksum, where inflate has already reported the end.
  b.insert(b.end(), {'j', 'u', 'n', 'k'});
  return b;
}

struct StateCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  std::string label;
  Bytes stream;
  StreamState state;
};

class StreamStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(StreamStates, SameVerdictWhateverThePieceSize) {
  // The first size exceeds the stream and passes it in one call; 7 splits it at thousands of
  // places, so the checker has to carry its state from one feed to the next.
  for (std::size_t piece : {std::size_t{1} << 30, std::size_t{65536}, std::size_t{7}}) {
    ZlibStreamChecker checker;
    const Bytes& s = GetParam().stream;
    for (std::size_t at = 0; at < s.size(); at += piece)
      checker.feed(ByteView(s.data() + at, std::min(piece, s.size() - at)));
    EXPECT_EQ(checker.state(), GetParam().state) << "piece " << piece;
  }
}

TEST_P(StreamStates, OfAFile) {
  test::TempDir dir;
  write_file(dir.path() / "s.xrz", GetParam().stream);
  EXPECT_EQ(MychronDownloader::zlib_stream_state(dir.path() / "s.xrz"), GetParam().state);
}

// Two bytes are a whole, valid zlib header, so "header_only" is merely unfinished. "he" fails at
// once: 0x68 does name deflate in its low four bits, but 0x6865 is 26725, which leaves 3 when
// divided by 31, and a zlib header must leave 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamStates,
    ::testing::Values(StateCase{"complete", kStream, StreamState::ok},
                      StateCase{"trailing_bytes_ignored", with_trailer(), StreamState::ok},
                      StateCase{"cut_off", cut(kStream, kStream.size() / 2), StreamState::truncated},
                      StateCase{"header_only", cut(kStream, 2), StreamState::truncated},
                      StateCase{"damaged_block", damaged(), StreamState::corrupt},
                      StateCase{"not_zlib", Bytes{'h', 'e', 'l', 'l', 'o', 0, 1, 2}, StreamState::corrupt}),
    [](const auto& p) { return p.param.label; });

// A file that cannot be read must not pass for truncated, the verdict that still allows a
// conversion.
TEST(StreamStates, UnreadableFileIsCorrupt) {
  EXPECT_EQ(MychronDownloader::zlib_stream_state("/nonexistent/dir/a.xrz"), StreamState::corrupt);
}

class Conversion : public ::testing::Test {
 protected:
  fs::path xrz() const { return dir.path() / "Ann_FP1_1388.xrz"; }
  fs::path xrk() const { return dir.path() / "Ann_FP1_1388.xrk"; }
  // Output is gathered under the ".part" name, so one left behind means an unfinished conversion
  // was not cleared away.
  bool no_leftovers() const {
    return !fs::exists(dir.path() / "Ann_FP1_1388.xrk.part");
  }
  test::TempDir dir;
  test::ConsoleCapture console;
};

TEST_F(Conversion, InflatesBlockByBlockAndRemovesTheSource) {
  // Using the stream with trailing bytes also proves that they do not end up in the ".xrk".
  write_file(xrz(), with_trailer());
  auto result = MychronDownloader::convert_xrz_to_xrk(xrz());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, xrk());
  EXPECT_EQ(read_file(xrk()), kPlain);
  EXPECT_FALSE(fs::exists(xrz()));
  EXPECT_TRUE(no_leftovers());
  EXPECT_NE(console.text().find("   \xe2\x86\x92 Converted to XRK: Ann_FP1_1388.xrk\n"), std::string::npos);
  EXPECT_NE(console.text().find("   \xe2\x86\x92 Removed source XRZ: Ann_FP1_1388.xrz\n"), std::string::npos);
}

TEST_F(Conversion, CutOffStreamKeepsEverythingBeforeTheCut) {
  const Bytes cut_stream = cut(kStream, kStream.size() * 2 / 3);
  write_file(xrz(), cut_stream);
  ASSERT_TRUE(MychronDownloader::convert_xrz_to_xrk(xrz()));
  const Bytes expected = inflate_prefix(cut_stream);
  // Guards the test itself: were the expected prefix tiny, the comparison below would prove
  // little.
  ASSERT_GT(expected.size(), 1024u * 1024u);
  EXPECT_EQ(read_file(xrk()), expected);
}

struct FailCase {
  std::string label;
  Bytes stream;
  std::string reason;
};

// Conversion already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConversionFailure : public Conversion, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ConversionFailure, LeavesTheXrzAndNoXrk) {
  write_file(xrz(), GetParam().stream);
  EXPECT_FALSE(MychronDownloader::convert_xrz_to_xrk(xrz()));
  EXPECT_TRUE(fs::exists(xrz()));
  EXPECT_FALSE(fs::exists(xrk()));
  EXPECT_TRUE(no_leftovers());
  EXPECT_NE(console.text().find("XRZ\xe2\x86\x92XRK conversion failed: " + GetParam().reason),
            std::string::npos)
      << console.text();
}

// The bare header is cut off like the stream two tests above, but yields no output at all, and
// that turns a tolerated cut into a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionFailure,
    ::testing::Values(FailCase{"nothing_recoverable", cut(kStream, 2), "no recoverable data in .xrz"},
                      FailCase{"damaged", damaged(), ""}),
    [](const auto& p) { return p.param.label; });

// ---- One pass while the chunks arrive -------------------------------------------------

// Fed chunk by chunk, the sink must reach the verdict and the ".xrk" that checking and
// converting the finished file give, whatever the chunk size.
struct OnePassCase {
  std::string label;
  Bytes stream;
};

class OnePass : public Conversion, public ::testing::WithParamInterface<OnePassCase> {};

TEST_P(OnePass, SameVerdictAndXrkAsTheFinishedFile) {
  const Bytes& s = GetParam().stream;
  // The reference has its own file name, so its ".xrk" cannot be mistaken for the one the sink
  // writes.
  write_file(dir.path() / "ref.xrz", s);
  const StreamState want_state = zlib_stream_state(dir.path() / "ref.xrz");
  std::optional<Bytes> want_xrk;
  std::string want_error;
  // Either want_xrk or want_error gets filled, and the sink must later end the same way: the same
  // bytes or the same message.
  try {
    want_xrk = read_file(inflate_xrz_to_xrk(dir.path() / "ref.xrz"));
  } catch (const std::exception& e) {
    want_error = e.what();
  }

  for (std::size_t piece : {std::size_t{65472}, std::size_t{7}, s.size()}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    XrzSink sink(xrz());
    for (std::size_t at = 0; at < s.size(); at += piece)
      sink.feed(ByteView(s.data() + at, std::min(piece, s.size() - at)));
    EXPECT_EQ(sink.state(), want_state);
    if (want_state == StreamState::corrupt) continue;  // never converted
    try {
      EXPECT_EQ(sink.commit_xrk(), xrk());
      // Reached only when the commit succeeded, so an empty want_xrk here means the sink converted
      // what the reference refused.
      ASSERT_TRUE(want_xrk);
      EXPECT_EQ(read_file(xrk()), *want_xrk);
    } catch (const std::exception& e) {
      EXPECT_FALSE(want_xrk);
      EXPECT_EQ(e.what(), want_error);
      EXPECT_FALSE(fs::exists(xrk()));
    }
    EXPECT_TRUE(no_leftovers());
    // Clears the result before the next piece size, which could otherwise pass on the old file.
    // Removing a file that does not exist is no error.
    fs::remove(xrk());
  }
}

// The zlib checksum takes the last four bytes, so cutting two leaves the compressed data whole and
// only its check incomplete.
INSTANTIATE_TEST_SUITE_P(
    Streams, OnePass,
    ::testing::Values(OnePassCase{"complete", kStream},
                      OnePassCase{"trailing_bytes_ignored", with_trailer()},
                      OnePassCase{"cut_off", cut(kStream, kStream.size() / 2)},
                      OnePassCase{"cut_inside_the_checksum", cut(kStream, kStream.size() - 2)},
                      OnePassCase{"header_only", cut(kStream, 2)},
                      OnePassCase{"damaged_block", damaged()},
                      OnePassCase{"not_zlib", Bytes{'h', 'e', 'l', 'l', 'o', 0, 1, 2}}),
    [](const auto& p) { return p.param.label; });

TEST_F(Conversion, DamageIsCaughtWhereItArrivesAndItsXrkDropped) {
  const Bytes s = damaged();
  XrzSink sink(xrz());
  const fs::path part = dir.path() / "Ann_FP1_1388.xrk.part";
  // After the chunk holding the first damaged byte, at is no more than one chunk past the middle;
  // the bound below allows one chunk more for inflate to notice.
  std::size_t at = 0;
  for (; at < s.size() && sink.state() != StreamState::corrupt; at += 65472) {
    // Also checked before the first feed, so the part file has to exist as soon as the sink is
    // constructed.
    EXPECT_TRUE(fs::exists(part)) << at;
    sink.feed(ByteView(s.data() + at, std::min<std::size_t>(65472, s.size() - at)));
  }
  EXPECT_EQ(sink.state(), StreamState::corrupt);
  // The damage sits in the middle: the verdict comes with its chunk, not at the end.
  EXPECT_LE(at, s.size() / 2 + 2 * 65472);
  EXPECT_FALSE(fs::exists(part));
}

// ---- A stream that inflates without end (zip bomb) -------------------------------------

// A valid stream of `mib` MiB of zeros: about a thousandth of that on disk.
Bytes zeros_stream(std::size_t mib) { return deflate_all(Bytes(mib << 20, 0)); }

TEST(XrkSizeLimit, FarAboveRealSessionsAndNeverPastTheFreeSpace) {
  struct Case {
    std::uint64_t xrz;
    std::optional<std::uint64_t> free;
    std::uint64_t limit;
  };
  // Being 64 bits wide, it keeps the products below from wrapping. In the last row a hundred times
  // the size would be about ten times the largest value, so the limit must stop at the maximum.
  const std::uint64_t MiB = 1u << 20;
  for (const Case& c : {Case{3 * MiB, std::nullopt, 300 * MiB},       // 100 times the .xrz
                        Case{10'000, std::nullopt, 16 * MiB},          // tiny: the floor
                        Case{3 * MiB, 103 * MiB, 100 * MiB},           // the disk: less the .xrz
                        Case{3 * MiB, 2 * MiB, 0},                     // not even the .xrz fits
                        Case{~std::uint64_t{0} / 10, std::nullopt, ~std::uint64_t{0}}}) {
    EXPECT_EQ(xrk_size_limit(c.xrz, c.free), c.limit) << c.xrz;
  }
}

TEST_F(Conversion, BombStopsAtTheLimitWhileItArrivesAndLeavesNothingHalfWritten) {
  // At about a thousand to one, a single 65472-byte chunk can inflate to some 64 MiB. The limit
  // therefore has to hold inside one feed, not just between feeds.
  const Bytes s = zeros_stream(64);
  const std::uint64_t limit = 4u << 20;
  XrzSink sink(xrz(), limit);
  for (std::size_t at = 0; at < s.size(); at += 65472) {
    sink.feed(ByteView(s.data() + at, std::min<std::size_t>(65472, s.size() - at)));
    // The sink may drop the file during any feed, and file_size throws on a missing one.
    if (fs::exists(dir.path() / "Ann_FP1_1388.xrk.part")) {
      EXPECT_LE(fs::file_size(dir.path() / "Ann_FP1_1388.xrk.part"), limit);
    }
  }
  EXPECT_TRUE(sink.over_limit());
  EXPECT_TRUE(no_leftovers());
  try {
    sink.commit_xrk();
    ADD_FAILURE() << "a bomb was converted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), xrk_limit_text(limit));
  }
  EXPECT_FALSE(fs::exists(xrk()));
}

TEST_F(Conversion, BombFileIsKeptAsXrzWithTheReason) {
  // 40 MiB from a 40 KiB file: past the 16 MiB floor of the bound.
  write_file(xrz(), zeros_stream(40));
  // A hundred times 40 KiB is only about 4 MB, so the 16 MiB floor is the bound that 40 MiB runs
  // into.
  EXPECT_FALSE(MychronDownloader::convert_xrz_to_xrk(xrz()));
  EXPECT_TRUE(fs::exists(xrz()));
  EXPECT_FALSE(fs::exists(xrk()));
  EXPECT_TRUE(no_leftovers());
  EXPECT_NE(
      console.text().find("XRZ\xe2\x86\x92XRK conversion failed: the inflated session passes "),
      std::string::npos)
      << console.text();
}

// ---- Session label --------------------------------------------------------------------

Bytes vty_frame(const std::string& label) {
  // Layout: "<hVTY" and a zero, the label length as four bytes with the lowest first, a zero and
  // ">", the label, then "<VTY", a zero, the low 16 bits of the label's byte sum with the lower
  // byte first, and ">".
  Bytes f{'<', 'h', 'V', 'T', 'Y', 0};
  const auto n = static_cast<std::uint32_t>(label.size());
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  f.push_back(0);
  f.push_back('>');
  std::uint32_t sum = 0;
  // Unsigned, so that bytes from 0x80 up add their full value instead of a negative one.
  for (unsigned char c : label) {
    f.push_back(c);
    sum += c;
  }
  for (std::uint8_t b : {'<', 'V', 'T', 'Y'}) f.push_back(b);
  f.push_back(0);
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  f.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
  f.push_back('>');
  return f;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Relabel : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "s.xrk"; }
  test::TempDir dir;
};

TEST_F(Relabel, RewritesOnlyTheLastVtyFrame) {
  // The earlier frame is part of what must survive, so a rewrite that takes the first match fails.
  const Bytes before = join({content(5000, 1), vty_frame("Practice"), content(300, 2)});
  const Bytes after = content(4000, 3);
  write_file(file(), join({before, vty_frame("Qualifying"), after}));

  auto done = rewrite_xrk_venue_type(file(), "Final");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, "VTY -> 'Final'");
  // Spelled out by hand so that a mistake in vty_frame cannot hide. The letters of "Final" add up
  // to 70+105+110+97+108 = 490, or 0x01EA, stored as EA 01.
  const Bytes expected_frame = join({{'<', 'h', 'V', 'T', 'Y', 0, 5, 0, 0, 0, 0, '>'},
                                     to_bytes("Final"),
                                     {0x3C, 0x56, 0x54, 0x59, 0x00, 0xEA, 0x01, 0x3E}});
  EXPECT_EQ(read_file(file()), join({before, expected_frame, after}));
  EXPECT_FALSE(fs::exists(dir.path() / "s.xrk.tmp"));
}

TEST_F(Relabel, FrameAcrossTheReadBlockBoundary) {
  // Three bytes short of a block, so "<hV" ends one block and "TY" opens the next. The label also
  // grows from three to six bytes, which shifts everything after it.
  const Bytes before = content(XRZ_BLOCK_SIZE - 3, 4);
  const Bytes after = content(100, 5);
  write_file(file(), join({before, vty_frame("Old"), after}));
  ASSERT_TRUE(rewrite_xrk_venue_type(file(), "Heat 2"));
  EXPECT_EQ(read_file(file()), join({before, vty_frame("Heat 2"), after}));
}

TEST_F(Relabel, LettersOutsideAsciiBecomeQuestionMarks) {
  write_file(file(), join({content(100), vty_frame("Old"), content(10)}));
  // The two-byte letter and the four-byte emoji each turn into one question mark, so replacement
  // goes by character, not by byte. The returned text keeps the label as it was given.
  auto done = rewrite_xrk_venue_type(file(), "Qual\xC3\xAD \xF0\x9F\x8F\x81");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, "VTY -> 'Qual\xC3\xAD \xF0\x9F\x8F\x81'");
  EXPECT_EQ(read_file(file()), join({content(100), vty_frame("Qual? ?"), content(10)}));
}

TEST_F(Relabel, WithoutVtyFrameTheFileStaysAsItWas) {
  const Bytes original = content(2000);
  write_file(file(), original);
  auto refused = rewrite_xrk_venue_type(file(), "Final");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().message, "no <hVTY frame found");
  EXPECT_EQ(read_file(file()), original);
  EXPECT_FALSE(rewrite_xrk_venue_type(dir.path() / "missing.xrk", "Final"));
}

}  // namespace
}  // namespace zek
