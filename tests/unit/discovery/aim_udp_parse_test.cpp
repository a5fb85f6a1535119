/*
 * Builds discovery replies byte by byte and checks what parse_aim_udp_response reads from them or
 * why it refuses them. The Reply struct starts out as a valid datagram, and each test changes only
 * the field it is about. The cases cover the length check, splitting the identity text into model
 * and serial, names that fill their field or hold bad UTF-8, and the text form of the addresses.
 */
#include "engine/discovery/aim_udp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zek {
namespace {

struct Reply {
  std::size_t size = 236;
  // Kept apart from size so that a test can make the stated and the real length disagree.
  std::uint32_t length_field = 236;
  std::array<std::uint8_t, 4> ip{192, 168, 1, 20};
  std::string name = "KART 7";
  std::array<std::uint8_t, 6> mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::string identity = "AiM-MYC5S-4711";

  Bytes bytes() const {
    // The size must be at least 180, because the fields below are written at fixed offsets up to
    // there.
    Bytes b(size, 0xEE);  // fields we do not read carry noise, not zeros
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(length_field >> (8 * i));
    std::copy(ip.begin(), ip.end(), b.begin() + 8);
    // Clearing the field first ends a shorter name with a zero byte. A name of 60 bytes has none,
    // and the noise right behind it would show up if the parser read too far.
    std::fill(b.begin() + 20, b.begin() + 80, 0);
    std::memcpy(b.data() + 20, name.data(), std::min<std::size_t>(name.size(), 60));
    std::copy(mac.begin(), mac.end(), b.begin() + 96);
    std::fill(b.begin() + 148, b.begin() + 180, 0);
    std::memcpy(b.data() + 148, identity.data(), std::min<std::size_t>(identity.size(), 32));
    return b;
  }
};

TEST(AimUdpReply, ParsesEveryField) {
  auto bytes = Reply{}.bytes();
  // Checks the helper itself: 236 is 0xEC, and the low byte must come first.
  ASSERT_EQ(bytes[0], 0xEC);
  auto r = parse_aim_udp_response(bytes);
  ASSERT_TRUE(r);
  // The one name in the reply is expected twice, as device name and as driver name.
  EXPECT_EQ(*r, (DiscoveryRecord{"192.168.1.20", "MYC5S", "4711", "KART 7", "KART 7",
                                 "00:1A:2B:3C:4D:5E", "AiM-MYC5S-4711"}));
}

TEST(AimUdpReply, LengthFieldMustMatchTheDatagram) {
  Reply longer;
  auto b237 = longer.bytes();
  b237.push_back(0);  // 237 bytes, field still says 236
  EXPECT_FALSE(parse_aim_udp_response(b237));

  // A reply may be longer than 236 bytes as long as the field states the same length.
  longer.size = 240;
  longer.length_field = 240;
  EXPECT_TRUE(parse_aim_udp_response(longer.bytes()));

  longer.length_field = 236;
  EXPECT_FALSE(parse_aim_udp_response(longer.bytes()));

  auto b = Reply{}.bytes();
  // Here the field still says 236 while one byte is missing; an empty datagram must be refused as
  // well.
  EXPECT_FALSE(parse_aim_udp_response(ByteView(b).first(235)));
  EXPECT_FALSE(parse_aim_udp_response({}));

  Reply huge;
  huge.length_field = 0x010000EC;  // a high byte set must not alias 236
  EXPECT_FALSE(parse_aim_udp_response(huge.bytes()));
}

struct IdentityCase {
  std::string identity, model, serial;
};

class AimUdpIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(AimUdpIdentity, SplitsModelAndSerial) {
  Reply reply;
  reply.identity = GetParam().identity;
  auto r = parse_aim_udp_response(reply.bytes());
  ASSERT_TRUE(r);
  // The helper cuts the identity to its 32 bytes, so the expected text is cut the same way.
  EXPECT_EQ(r->full_id, GetParam().identity.substr(0, 32));
  EXPECT_EQ(r->model, GetParam().model);
  EXPECT_EQ(r->serial, GetParam().serial);
}

// The prefix must match in case, and a second dash must follow the model; otherwise both parts
// stay empty while full_id keeps the text. In the last case 15 of the 32 bytes go to
// "AiM-ABCDEFGHIJ-", which leaves 17 digits of the 19.
INSTANTIATE_TEST_SUITE_P(
    Texts, AimUdpIdentity,
    ::testing::Values(IdentityCase{"AiM-MYC6-100234", "MYC6", "100234"},
                      IdentityCase{"AiM-MYC5-77-rev2-x", "MYC5", "77"},  // rest ignored
                      IdentityCase{"AiM-MYC5-", "MYC5", ""},
                      IdentityCase{"AiM-MYC5", "", ""},
                      IdentityCase{"Aim-MYC5-77", "", ""},
                      IdentityCase{"XYZ-MYC5-77", "", ""},
                      IdentityCase{"", "", ""},
                      // 32 bytes without a zero byte: the whole field is the text.
                      IdentityCase{"AiM-ABCDEFGHIJ-0123456789012345678", "ABCDEFGHIJ",
                                   "01234567890123456"}),
    [](const auto& p) { return "row" + std::to_string(p.index); });

TEST(AimUdpReply, DeviceNameFillsItsWidthAndStaysValidUtf8) {
  Reply full;
  full.name = std::string(60, 'N');
  auto r = parse_aim_udp_response(full.bytes());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->device_name, std::string(60, 'N'));  // no zero byte: taken whole

  Reply accented;
  accented.name = "Jos\xC3\xA9 \xFF\xC3";  // valid é, a stray byte, a cut-off sequence
  r = parse_aim_udp_response(accented.bytes());
  ASSERT_TRUE(r);
  // The stray byte and the cut-off sequence are each replaced by U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(r->device_name, "Jos\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(r->driver_name, r->device_name);
}

TEST(AimUdpReply, MacIsUpperCaseHexPairs) {
  Reply reply;
  // Picked for small and large bytes: 0x0F must keep its leading zero, and values above 0x7F must
  // not be read as negative, in the address below too.
  reply.mac = {0xAB, 0x00, 0x0F, 0xF0, 0x10, 0xFF};
  reply.ip = {10, 0, 0, 255};
  auto r = parse_aim_udp_response(reply.bytes());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mac, "AB:00:0F:F0:10:FF");
  EXPECT_EQ(r->ip, "10.0.0.255");
}

TEST(AimUdpProbe, IsTheSixAsciiBytes) {
  // Compared as a whole, so an extra byte such as a terminating zero would fail as well.
  EXPECT_EQ(to_bytes(AIM_DISCOVERY_PROBE), (Bytes{0x61, 0x69, 0x6D, 0x2D, 0x6B, 0x61}));
}

}  // namespace
}  // namespace zek
