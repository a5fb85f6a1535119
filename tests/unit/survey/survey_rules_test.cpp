/*
 * Checks the survey's rules as plain input and output: how the kept adapters become a network
 * description, which advice is given when no dash is found, and what the diagnostic report holds.
 * The first two are tables of full expected texts, compared word for word, so a change of wording
 * has to be made here too. The report test builds a survey by hand, writes it beside a real log
 * and parses the file again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "engine/discovery/survey.h"
#include "engine/support/conn_log.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

// The defaults describe a usable adapter; ignored ones pass kept as false with a reason. The
// gateway stays unset, so a test that needs one fills it in afterwards.
InterfaceRecord adapter(const std::string& alias, const std::string& ip, int prefix,
                        const std::string& kind, bool kept = true, const std::string& reason = "ok") {
  InterfaceRecord r;
  r.alias = alias;
  r.ip = ip;
  r.prefix = prefix;
  r.subnet = subnet_text(ip, prefix).value_or("");
  r.kept = kept;
  r.reason = reason;
  r.kind = kind;
  return r;
}

struct ClassifyCase {
  std::string name;
  std::vector<InterfaceRecord> usable;
  bool gateway_is_dash;
  NetworkDescription expected;
};

class ClassifyNetwork : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyNetwork, NamesKindAndPrimarySubnet) {
  EXPECT_EQ(classify_network(GetParam().usable, GetParam().gateway_is_dash), GetParam().expected);
}

// Host counts leave out the network and broadcast addresses: 256 - 2 = 254 for /24, 1024 - 2 =
// 1022 for /22, 2048 - 2 = 2046 for /21. A /31 is the exception, where subtracting 2 would give 0
// and 1 is expected. The /21 keeps its real count while the text says that only the first 1022 are
// covered. Wi-Fi wins over an Ethernet adapter listed before it, and a gateway that is a dash
// changes the kind but not the subnet or count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyNetwork,
    ::testing::Values(
        ClassifyCase{"NoAdapters", {}, false,
                     {"none", "", 0, "",
                      "No usable network — this laptop has no Wi-Fi or Ethernet address on a real "
                      "network"}},
        ClassifyCase{"RouterSlash24", {adapter("Wi-Fi", "192.168.1.37", 24, "wifi")}, false,
                     {"router", "192.168.1.0/24", 254, "Wi-Fi",
                      "Router / hotspot 192.168.1.0/24 — 254 addresses"}},
        ClassifyCase{"WifiIsPrimaryOverAnEarlierEthernet",
                     {adapter("Ethernet", "10.1.0.5", 24, "ethernet"),
                      adapter("Wi-Fi", "192.168.8.20", 24, "wifi")},
                     false,
                     {"router", "192.168.8.0/24", 254, "Wi-Fi",
                      "Router / hotspot 192.168.8.0/24 — 254 addresses"}},
        ClassifyCase{"MeshSlash22", {adapter("Wi-Fi", "10.0.5.9", 22, "wifi")}, false,
                     {"large", "10.0.4.0/22", 1022, "Wi-Fi",
                      "Large network 10.0.4.0/22 — 1022 addresses (mesh-router size); the full "
                      "sweep takes longer"}},
        ClassifyCase{"VeryLargeSlash21", {adapter("en0", "10.0.5.9", 21, "wifi")}, false,
                     {"large", "10.0.0.0/21", 2046, "en0",
                      "Very large network 10.0.0.0/21 — 2046 addresses; covering the first 1022 "
                      "(this laptop's block first)"}},
        ClassifyCase{"PointToPointCountsOneHost", {adapter("Ethernet", "10.0.0.1", 31, "ethernet")},
                     false,
                     {"router", "10.0.0.0/31", 1, "Ethernet",
                      "Router / hotspot 10.0.0.0/31 — 1 addresses"}},
        ClassifyCase{"GatewayIsADash", {adapter("Wi-Fi", "11.0.0.10", 24, "wifi")}, true,
                     {"dash_ap", "11.0.0.0/24", 254, "Wi-Fi",
                      "Dash's own WiFi (11.0.0.0/24) — one dash per network; put dashes and "
                      "laptop on a router to find several at once"}}),
    [](const auto& p) { return p.param.name; });

// The facts are, in order, whether Race Studio 3 runs, the kept adapters, the dropped ones, the
// subnets swept and the addresses with an open port.
struct ZeroCase {
  std::string name;
  ZeroFoundFacts facts;
  std::vector<std::string> expected;
};

const std::string kNoNetworkAction = "→ Connect this laptop to the same WiFi as the dash, then scan again.";
const std::string kNothingAction =
    "→ Check the dash is on and joined to this WiFi (same network name as the laptop), and that "
    "the router does not isolate clients (guest network).";
const std::string kRs3Line =
    "Race Studio 3 is running. If a dash is selected there it is busy and ZEK cannot see it — "
    "deselect it or close RS3.";

class ZeroFoundLines : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroFoundLines, MostSpecificEvidenceFirst) {
  EXPECT_EQ(zero_found_lines(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroFoundLines,
    ::testing::Values(
        ZeroCase{"VpnOnly",
                 {false, {}, {adapter("NordLynx", "10.5.0.2", 16, "other", false, "vpn/virtual"),
                              adapter("", "169.254.3.4", 16, "other", false, "link-local")},
                  {}, {}},
                 {"No usable network: this laptop has no Wi-Fi/Ethernet address on a real network "
                  "(adapters ignored: NordLynx (vpn/virtual), ? (link-local)).",
                  kNoNetworkAction}},
        ZeroCase{"NoAdaptersAtAllButPortOpenIgnored",
                 {false, {}, {}, {}, {"10.0.0.9"}},
                 {"No usable network: this laptop has no Wi-Fi/Ethernet address on a real network "
                  "(adapters ignored: none).",
                  kNoNetworkAction}},
        ZeroCase{"PortOpenButNoHandshake",
                 {false, {adapter("Wi-Fi", "192.168.1.37", 24, "wifi")}, {}, {"192.168.1.0/24"},
                  {"192.168.1.20", "192.168.1.21"}},
                 {"2 device(s) at 192.168.1.20, 192.168.1.21 accept connections on port 2000 but "
                  "refuse the handshake — usually a dash busy with Race Studio 3.",
                  "→ In Race Studio 3, deselect the dash (or close RS3), then scan again."}},
        ZeroCase{"NothingAnswered",
                 {false, {adapter("Wi-Fi", "192.168.1.37", 24, "wifi")}, {},
                  {"192.168.1.0/24", "10.1.0.0/24"}, {}},
                 {"Swept 192.168.1.0/24, 10.1.0.0/24 — nothing answered on UDP/36002, port 2000 "
                  "or HTTP/80.",
                  kNothingAction}},
        ZeroCase{"NothingAnsweredNoSubnetsWithRs3",
                 {true, {adapter("Wi-Fi", "192.168.1.37", 24, "wifi")}, {}, {}, {}},
                 {"Swept the network — nothing answered on UDP/36002, port 2000 or HTTP/80.",
                  kNothingAction, kRs3Line}},
        ZeroCase{"NoNetworkWithRs3",
                 {true, {}, {}, {}, {}},
                 {"No usable network: this laptop has no Wi-Fi/Ethernet address on a real network "
                  "(adapters ignored: none).",
                  kNoNetworkAction, kRs3Line}}),
    [](const auto& p) { return p.param.name; });

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DiagReport, WritesTheReportBesideTheLog) {
  test::TempDir dir;
  ConnLog log(dir.path() / "logs");
  SurveyReport report;
  report.interfaces = {adapter("Wi-Fi", "192.168.1.37", 24, "wifi")};
  report.interfaces[0].gateway = "192.168.1.1";
  // Classification reads the kept adapters, so the interfaces have to be filled in first.
  report.network = classify_network(report.kept());
  report.subnets = {"192.168.1.0/24"};
  MychronDevice named("192.168.1.20");
  named.device_name = "Kart\xE9 \xC3\xA9";  // a stray Latin-1 byte, then a real "é"
  // The second device has no UDP record, which must come out as an empty object rather than null
  // or a missing key.
  report.devices = {named, MychronDevice("192.168.1.21")};
  DiscoveryRecord udp;
  udp.ip = "192.168.1.20";
  udp.model = "MYC5";
  report.udp_names["192.168.1.20"] = udp;
  report.elapsed = 12.26;

  nlohmann::ordered_json extra{{"app_version", "1.2.3"},
                               {"config", {{"subnet", "auto"}, {"owned_ips", nullptr}}}};
  auto path = write_diag_report(log, report, extra);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir.path() / "logs");
  EXPECT_TRUE(std::regex_match(path->filename().string(),
                               std::regex(R"(zek_diag_\d{8}_\d{6}\.json)")));
  const std::string text = read_all(*path);
  // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and pass the
  // check.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "non-ASCII must be escaped";
  auto doc = nlohmann::ordered_json::parse(text);
  // ordered_json keeps keys in file order, so these comparisons fix the order as well as the set.
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"written", "survey", "app_version", "config"}));
  EXPECT_TRUE(std::regex_match(doc["written"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  const auto& survey = doc["survey"];
  keys.clear();
  for (auto it = survey.begin(); it != survey.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"interfaces", "network", "rs3_running", "subnets",
                                            "devices", "port_open_ips", "elapsed_s", "cancelled",
                                            "error"}));
  EXPECT_EQ(survey["interfaces"][0].dump(),
            R"({"alias":"Wi-Fi","ip":"192.168.1.37","prefix":24,"subnet":"192.168.1.0/24","kept":true,"reason":"ok","kind":"wifi","gateway":"192.168.1.1"})");
  EXPECT_EQ(survey["network"]["kind"], "router");
  EXPECT_EQ(survey["devices"][0]["udp"]["model"], "MYC5");
  // \xE9 followed by a space is not valid UTF-8 and turns into U+FFFD (EF BF BD), while the valid
  // C3 A9 comes through unchanged.
  EXPECT_EQ(survey["devices"][0]["device_name"], "Kart\xEF\xBF\xBD \xC3\xA9");
  EXPECT_EQ(survey["devices"][1]["udp"], nlohmann::ordered_json::object());
  // 12.26 seconds is rounded to one decimal.
  EXPECT_DOUBLE_EQ(survey["elapsed_s"].get<double>(), 12.3);
  EXPECT_TRUE(doc["config"]["owned_ips"].is_null());

  EXPECT_NE(read_all(*log.path()).find("diag.written"), std::string::npos);
  // Another report within the same second replaces the file rather than failing.
  auto again = write_diag_report(log, SurveyReport{});
  ASSERT_TRUE(again);
  // An empty device list proves that this is the second report's content; it holds too if the
  // clock moved on a second and a new file was made.
  EXPECT_EQ(nlohmann::ordered_json::parse(read_all(*again))["survey"]["devices"].size(), 0u);
}

TEST(DiagReport, AbsentWithoutALogFolder) {
  NullConnLog log;
  EXPECT_FALSE(write_diag_report(log, SurveyReport{}));
}

}  // namespace
}  // namespace zek
