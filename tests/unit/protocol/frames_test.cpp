/*
 * Checks the request frames sent to a device against written-out bytes, and the reading of the
 * version from a handshake reply. Expected frames are kept as text and expanded by a small parser,
 * so runs of zeros stay short. The later tests take frames apart by offset: a 12-byte header, the
 * payload, then an 8-byte trailer holding the checksum. Limits of the fields, such as the cut at
 * 32 bytes and the refusal of non-ASCII text, are tested on their own.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/protocol/records.h"
#include "mychron/stcp.h"

namespace zek {
namespace {

// "3C 68 ..." with "Nx00" for a run of N zero bytes.
Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    // A run is told apart by its shape: in "32x00" the x is at index 2 and the length is 2 + 3, so
    // 32 zeros are added. The count is decimal, whereas a plain token is read as hex.
    auto x = tok.find("x00");
    if (x != std::string::npos && x > 0 && tok.size() == x + 3) {
      out.insert(out.end(), std::stoul(tok.substr(0, x)), 0);
    } else {
      out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    }
  }
  return out;
}

// The trailing space keeps the last token apart from whatever is appended. The length field holds
// 0x40, so the tokens that follow must expand to 64 payload bytes plus the 8-byte trailer.
const std::string kStncHeader = "3C 68 53 54 4E 43 40 00 00 00 00 3E ";

struct FrameCase {
  const char* name;
  // A plain function pointer, which lambdas without captures convert to; the frame is built when
  // the test runs, not when the table is set up.
  Bytes (*build)();
  std::string hex;
};

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RequestFrames, AreByteExact) {
  const auto& c = GetParam();
  Bytes frame = c.build();
  EXPECT_EQ(frame, hex(c.hex)) << c.name;
}

// The last two varying bytes of each frame are the sum of the payload, low byte first. For
// ack_65472 the payload is C0 FF 00 00, and 0xC0 + 0xFF = 0x1BF gives BF 01. A changed payload
// byte therefore needs its checksum changed too. The case names become test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stcp, RequestFrames,
    ::testing::Values(
        FrameCase{"handshake", [] { return HANDSHAKE_PACKET(); },
                  "3C 68 53 54 43 50 08 00 00 00 00 3E  00 00 00 00 06 08 00 00 "
                  "3C 53 54 43 50 0E 00 3E"},
        FrameCase{"device_info_legacy", [] { return build_device_info_request(true); },
                  kStncHeader + "8x00 10 00 01 00 8x00 40 00 00 00 4x00 01 00 00 00 32x00 "
                                "3C 53 54 4E 43 52 00 3E"},
        FrameCase{"device_info_rs3", [] { return build_device_info_request(); },
                  kStncHeader + "8x00 10 00 01 00 4x00 40 00 00 00 4x00 01 00 00 00 4x00 "
                                "01 00 00 00 28x00 3C 53 54 4E 43 53 00 3E"},
        FrameCase{"device_info_rs3_constant", [] { return DEVICE_INFO_PACKET_RS3(); },
                  kStncHeader + "8x00 10 00 01 00 4x00 40 00 00 00 4x00 01 00 00 00 4x00 "
                                "01 00 00 00 28x00 3C 53 54 4E 43 53 00 3E"},
        FrameCase{"listing", [] { return FILE_LISTING_PACKET(); },
                  kStncHeader + "8x00 24 00 02 00 12x00 41 00 00 00 36x00 3C 53 54 4E 43 67 00 3E"},
        FrameCase{"ack_0", [] { return build_ack_packet(0); },
                  "3C 68 53 54 43 50 04 00 00 00 00 3E 00 00 00 00 3C 53 54 43 50 00 00 3E"},
        FrameCase{"ack_65472", [] { return build_ack_packet(65472); },
                  "3C 68 53 54 43 50 04 00 00 00 00 3E C0 FF 00 00 3C 53 54 43 50 BF 01 3E"},
        FrameCase{"format", [] { return build_format_memory_request(); },
                  kStncHeader + "8x00 0D 00 04 00 12x00 01 00 00 00 4x00 79 65 73 00 28x00 "
                                "3C 53 54 4E 43 63 01 3E"},
        FrameCase{"metadata_prep_85", [] { return build_set_metadata_prep_request(85); },
                  kStncHeader + "8x00 27 00 06 00 4x00 55 00 00 00 4x00 01 00 00 00 36x00 "
                                "3C 53 54 4E 43 83 00 3E"},
        FrameCase{"download_a_1388", [] { return *build_download_request("1:/mem/a_1388.xrz"); },
                  kStncHeader + "8x00 02 00 04 00 12x00 01 00 00 00 4x00 "
                                "31 3A 2F 6D 65 6D 2F 61 5F 31 33 38 38 2E 78 72 7A 00 14x00 "
                                "3C 53 54 4E 43 35 05 3E"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Checksum, SumsPayloadBytesModulo65536LittleEndian) {
  EXPECT_EQ(compute_checksum({}), (std::array<std::uint8_t, 2>{0, 0}));
  // 257 bytes of 0xFF add up to exactly 65535, so 300 are enough to force the wrap.
  Bytes big(300, 0xFF);  // 76500 = 0x12AD4 -> 0x2AD4
  EXPECT_EQ(compute_checksum(big), (std::array<std::uint8_t, 2>{0xD4, 0x2A}));
}

TEST(StncRequest, ExtraDataIsCutToThirtyTwoBytes) {
  Bytes extra(40);
  // Values start at 1 so that copied bytes differ from zero padding, and each one tells its
  // position.
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint8_t>(i + 1);
  Bytes frame = build_stnc_request(SUBCMD_DOWNLOAD_FILE, extra);
  // 12 header bytes, 64 of payload and 8 of trailer; the extra data fills the second half of the
  // payload, and its last byte is the 32nd value.
  ASSERT_EQ(frame.size(), 84u);
  EXPECT_TRUE(std::equal(frame.begin() + 12 + 32, frame.begin() + 12 + 64, extra.begin()));
  EXPECT_EQ(frame[12 + 63], 32);
}

TEST(DownloadRequest, TerminatingZeroOnlyFitsBelowThirtyTwoCharacters) {
  // The prefix has 7 characters, so 24 more make 31, the longest path that still leaves room for a
  // zero in the 32-byte field.
  std::string p31 = "1:/mem/" + std::string(24, 'a');
  std::string p32 = p31 + "b";
  std::string p40 = p32 + "cccccccc";
  Bytes f31 = *build_download_request(p31);
  Bytes f32 = *build_download_request(p32);
  Bytes f40 = *build_download_request(p40);
  EXPECT_EQ(f31[12 + 32 + 30], 'a');
  EXPECT_EQ(f31[12 + 63], 0);
  EXPECT_EQ(f32[12 + 63], 'b');
  EXPECT_EQ(f40, f32) << "everything past 32 bytes is cut";
  // A path that is not ASCII yields a failure and no frame, unlike one that is too long, which is
  // cut without an error.
  auto refused = build_download_request("1:/mem/\xc3\xa9.xrz");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, FailureKind::encoding);
}

TEST(MetadataEdit, BodyListsSevenKeysInOrderAndPrepAnnouncesItsSize) {
  // Seven lines with empty values come to 85 bytes. The frame adds the 12-byte header, 4 zero
  // bytes before the body and the 8-byte trailer, 109 in all.
  auto [empty_frame, empty_size] = *build_set_metadata_request({});
  EXPECT_EQ(empty_size, 85u);
  EXPECT_EQ(empty_frame.size(), 109u);

  // The input order does not matter and the unknown key x is dropped, so the size grows just by
  // the two values, "Ann" and "K1".
  auto [frame, size] = *build_set_metadata_request({{"pilota", "Ann"}, {"device", "K1"}, {"x", "y"}});
  EXPECT_EQ(size, 85u + 5u);
  ASSERT_EQ(frame.size(), 20u + 4u + size);
  std::string body(frame.begin() + 16, frame.end() - 8);
  EXPECT_EQ(body,
            "device=K1|\npilota=Ann|\nveicolo=|\ncampionato=|\nvenue_type=|\n"
            "desired_racem=|\nvehicle_type=|\n");
  EXPECT_EQ(std::string(frame.begin() + 2, frame.begin() + 6), "STCP");
  // The length in the header also counts the 4 zero bytes in front of the body.
  EXPECT_EQ(read_u32le(&frame[6]), size + 4);
  EXPECT_EQ(read_u32le(&frame[12]), 0u);

  Bytes prep = build_set_metadata_prep_request(size);
  // The prep request announces the size returned with the metadata frame, which leaves out those 4
  // bytes; passing the header's length instead would be 4 too many.
  EXPECT_EQ(read_u32le(&prep[12 + 16]), size);
  auto refused = build_set_metadata_request({{"pilota", "J\xc3\xbcrgen"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, FailureKind::encoding);
  EXPECT_EQ(refused.failure().message, "value of pilota is not ASCII");
}

TEST(HandshakeVersion, ReadsTheGenerationOfTheVersionFrame) {
  // The echo is the header alone and the version part follows it, so the 9 at index 5 of that part
  // lands at 12 + 5 = 17 from the start of the header.
  Bytes echo(HANDSHAKE_PACKET().begin(), HANDSHAKE_PACKET().begin() + 12);
  Bytes version = hex("00 00 00 00 06 09 00 00 3C 53 54 43 50 0F 00 3E");
  Bytes full = echo;
  full.insert(full.end(), version.begin(), version.end());
  EXPECT_EQ(parse_handshake_version(full), 9);
  // A reply that ends before that byte gives no version at all, so a caller can tell it from a
  // version of zero.
  EXPECT_EQ(parse_handshake_version(echo), std::nullopt);
  EXPECT_EQ(parse_handshake_version({}), std::nullopt);
  EXPECT_EQ(parse_handshake_version(hex("01 02 03")), std::nullopt);
  // A lone frame whose header starts at the only "<h": byte 17 after it.
  Bytes lone = hex("3C 68 53 54 43 50 08 00 00 00 00 3E 00 00 00 00 06 19");
  EXPECT_EQ(parse_handshake_version(lone), 25);
  // A second "<h" (a full version frame after the echo) wins.
  Bytes two = echo;
  // This header starts at 12 and its 7 lies 17 bytes further on. Counting from the first header
  // would hit 0x50 inside the second one and report 80.
  Bytes second = hex("3C 68 53 54 43 50 08 00 00 00 00 3E 00 00 00 00 06 07");
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(parse_handshake_version(two), 7);
}

}  // namespace
}  // namespace zek
