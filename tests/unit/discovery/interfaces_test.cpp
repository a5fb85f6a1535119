/*
 * Checks the rules that turn a machine's network adapters into the subnets to probe. Two
 * parameterised tables pin the verdict on a single adapter and its wifi, ethernet or other kind.
 * The remaining tests fill a FakeHost with adapters, gateways, host addresses and routes, then
 * pass its queries() to the function under test, so the real machine's network plays no part.
 * Those queries read the FakeHost through a pointer: a test may change the host between calls, but
 * the host must outlive them. Warnings are checked by putting a capturing sink in place of the
 * console's for one scope.
 */
#include "engine/discovery/interfaces.h"

#include <gtest/gtest.h>

#include <mutex>

#include "collect/console_text.h"

namespace zek {
namespace {

using platform::HostOs;

// The reason is compared as a whole string, also for a kept adapter, where it must be "ok".
struct ClassifyCase {
  std::string ip;
  int prefix;
  std::string name;
  bool kept;
  std::string reason;
};

class ClassifyInterface : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyInterface, FirstMatchingRowDecides) {
  const auto& c = GetParam();
  auto [kept, reason] = classify_interface(c.ip, c.prefix, c.name);
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(reason, c.reason);
}

// Shared by the classification rows and the survey test, so both expect the same wording.
const std::string kLinkLocal = "link-local (no DHCP lease \u2014 not joined to a network)";

INSTANTIATE_TEST_SUITE_P(
    Rows, ClassifyInterface,
    ::testing::Values(
        ClassifyCase{"192.168.1.37", 24, "Wi-Fi", true, "ok"},
        ClassifyCase{"127.0.0.1", 8, "Wi-Fi", false, "loopback"},
        // Link-local wins over the name: the adapter is simply not on a network.
        ClassifyCase{"169.254.10.20", 16, "Ethernet", false, kLinkLocal},
        ClassifyCase{"169.254.10.20", 16, "utun0", false, kLinkLocal},
        ClassifyCase{"10.5.0.2", 16, "NordLynx", false, "VPN/virtual adapter (nordlynx)"},
        ClassifyCase{"10.5.0.2", 16, "NordVPN TAP", false, "VPN/virtual adapter (nordvpn)"},
        ClassifyCase{"10.6.0.2", 24, "WireGuard Tunnel", false, "VPN/virtual adapter (wireguard)"},
        ClassifyCase{"10.8.0.6", 24, "TAP-Windows Adapter V9", false, "VPN/virtual adapter (tap-)"},
        // Both "tun" and "vpn" occur: the earlier marker in the list is named.
        ClassifyCase{"10.8.0.6", 24, "OpenVPN Wintun", false, "VPN/virtual adapter (tun)"},
        ClassifyCase{"10.9.0.2", 32, "utun2", false, "VPN/virtual adapter (tun)"},
        ClassifyCase{"10.1.0.2", 24, "Cisco AnyConnect VPN", false, "VPN/virtual adapter (vpn)"},
        ClassifyCase{"10.0.75.1", 24, "Loopback Pseudo-Interface 1", false,
                     "VPN/virtual adapter (loopback)"},
        ClassifyCase{"10.2.0.1", 24, "ipsec0", false, "VPN/virtual adapter (ipsec)"},
        ClassifyCase{"10.3.0.1", 24, "awdl0", false, "VPN/virtual adapter (awdl)"},
        ClassifyCase{"10.3.0.1", 24, "llw0", false, "VPN/virtual adapter (llw)"},
        ClassifyCase{"192.168.2.1", 24, "bridge0", false, "VPN/virtual adapter (bridge)"},
        ClassifyCase{"192.168.1.37", 33, "Wi-Fi", false, "invalid address"},
        ClassifyCase{"192.168.1.370", 24, "Wi-Fi", false, "invalid address"},
        ClassifyCase{"", 24, "", false, "invalid address"}),
    [](const auto& p) { return "row" + std::to_string(p.index); });

struct KindCase {
  std::string name;
  HostOs os;
  std::string kind;
};

class InterfaceKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(InterfaceKind, ReadsTheAdapterName) {
  EXPECT_EQ(interface_kind(GetParam().name, GetParam().os), GetParam().kind);
}

// On macOS en0 and en1 count as wifi while en5 and en10 count as ethernet; en10 would come out
// wrong if the rule merely looked for names starting with "en1". "Local Area Connection" holds no
// word for either kind, so it is "other" rather than a guess.
INSTANTIATE_TEST_SUITE_P(
    Names, InterfaceKind,
    ::testing::Values(KindCase{"Wi-Fi", HostOs::windows, "wifi"},
                      KindCase{"WiFi 2", HostOs::windows, "wifi"},
                      KindCase{"Wireless Network Connection", HostOs::windows, "wifi"},
                      KindCase{"WLAN", HostOs::other, "wifi"},
                      KindCase{"Ethernet 2", HostOs::windows, "ethernet"},
                      KindCase{"Local Area Connection", HostOs::windows, "other"},
                      KindCase{"en0", HostOs::macos, "wifi"},
                      KindCase{"en1", HostOs::macos, "wifi"},
                      KindCase{"en5", HostOs::macos, "ethernet"},
                      KindCase{"en10", HostOs::macos, "ethernet"},
                      KindCase{"bridge0", HostOs::macos, "other"},
                      // BSD names mean nothing to the rule on other systems.
                      KindCase{"en0", HostOs::windows, "other"},
                      KindCase{"en5", HostOs::other, "other"}),
    [](const auto& p) { return "row" + std::to_string(p.index); });

// The mutex is public because CapturedConsole::text() takes it from outside, so that a read cannot
// overlap an append.
class Capture : public ConsoleSink {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(m);
    out.append(text);
  }
  std::mutex m;
  std::string out;
};

// Swaps in a capturing console sink for the life of the object.
struct CapturedConsole {
  // Must stay declared before previous: members are initialised in declaration order, and the next
  // initialiser passes cap on.
  std::shared_ptr<Capture> cap = std::make_shared<Capture>();
  // Initialising this member is what installs the capture; the sink it returns is kept for the
  // destructor to put back.
  std::shared_ptr<ConsoleSink> previous = set_console_sink(cap);
  ~CapturedConsole() { set_console_sink(previous); }
  std::string text() {
    std::lock_guard lock(cap->m);
    return cap->out;
  }
};

// A laptop as the interface rules see it.
struct FakeHost {
  std::vector<RawInterface> adapters;
  std::map<std::string, std::string> gateways;
  std::vector<std::string> host_addresses;
  std::map<std::string, std::string> routes;  // first host of a subnet -> source address
  std::vector<std::string> asked;             // hosts route_source was asked about

  // The route lambda spells out its return type because it returns both nullopt and a string,
  // which type deduction would refuse.
  NetworkQueries queries(HostOs os = HostOs::windows) {
    return NetworkQueries{[this] { return adapters; }, [this] { return gateways; },
                          [this] { return host_addresses; },
                          [this](const std::string& ip) -> std::optional<std::string> {
                            // Recorded before the lookup, so a question without a route is listed
                            // too.
                            asked.push_back(ip);
                            auto it = routes.find(ip);
                            if (it == routes.end()) return std::nullopt;
                            return it->second;
                          },
                          os};
  }
};

TEST(DetectSubnets, DropsVirtualAdaptersAndDuplicates) {
  FakeHost host;
  host.adapters = {{"192.168.1.37", 24, "Wi-Fi"},
                   {"10.5.0.2", 16, "NordLynx"},
                   {"192.168.1.80", 24, "Ethernet"},
                   {"172.16.3.9", 22, "Ethernet 2"}};
  EXPECT_EQ(detect_subnets("auto", host.queries()),
            (std::vector<std::string>{"192.168.1.0/24", "172.16.0.0/22"}));
}

// A preference is a wish, not a filter that may leave nothing: without an adapter of that kind the
// others are used and a warning is printed. When the kind is present, only its subnets are
// returned.
TEST(DetectSubnets, PreferredKindNarrowsOrFallsBackWithWarning) {
  FakeHost host;
  host.adapters = {{"192.168.1.37", 24, "Wi-Fi"}};
  {
    // Each capture lives in its own block, so the second starts empty and can show that a
    // satisfied preference prints nothing.
    CapturedConsole console;
    EXPECT_EQ(detect_subnets("ethernet", host.queries()),
              std::vector<std::string>{"192.168.1.0/24"});
    EXPECT_EQ(console.text(), "   " + warning("No Ethernet interface found \u2014 falling back to "
                                            "all interfaces") + "\n");
  }
  {
    CapturedConsole console;
    EXPECT_EQ(detect_subnets("wifi", host.queries()), std::vector<std::string>{"192.168.1.0/24"});
    EXPECT_EQ(console.text(), "");
  }
  host.adapters = {{"192.168.1.37", 24, "Wi-Fi"}, {"10.0.0.5", 24, "Ethernet"}};
  EXPECT_EQ(detect_subnets("ethernet", host.queries()), std::vector<std::string>{"10.0.0.0/24"});
  host.adapters = {{"10.0.0.5", 24, "Ethernet"}};
  CapturedConsole console;
  // The result is ignored here; only the name of the missing kind in the warning matters.
  detect_subnets("wifi", host.queries());
  EXPECT_NE(console.text().find("No Wi-Fi interface found"), std::string::npos);
}

TEST(DetectSubnets, MacBuiltInWifiCountsAsWifiOnlyOnMacos) {
  FakeHost host;
  host.adapters = {{"192.168.4.20", 22, "en0"}, {"10.0.0.5", 24, "en5"}};
  EXPECT_EQ(detect_subnets("wifi", host.queries(HostOs::macos)),
            std::vector<std::string>{"192.168.4.0/22"});
  EXPECT_EQ(detect_subnets("ethernet", host.queries(HostOs::macos)),
            std::vector<std::string>{"10.0.0.0/24"});
}

TEST(DetectSubnets, FallsBackToHostNameWhenNothingUsable) {
  FakeHost host;
  host.host_addresses = {"192.168.0.12", "127.0.1.1", "169.254.3.3", "192.168.0.99", "10.1.2.3"};
  EXPECT_EQ(detect_subnets("auto", host.queries()),
            (std::vector<std::string>{"192.168.0.0/24", "10.1.2.0/24"}));
  // Only unusable adapters reported: same fallback.
  host.adapters = {{"10.5.0.2", 16, "NordLynx"}};
  host.host_addresses = {"192.168.0.12", "127.0.1.1"};
  EXPECT_EQ(detect_subnets("ethernet", host.queries()),
            std::vector<std::string>{"192.168.0.0/24"});
  // With neither a usable adapter nor a host address the answer is an empty list, not an error.
  host.host_addresses = {};
  EXPECT_TRUE(detect_subnets("auto", host.queries()).empty());
}

TEST(OwnIpIn, AcceptsOnlyASourceInsideTheSubnet) {
  FakeHost host;
  // Keys are the first host of a subnet, the address own_ip_in asks about; the values are the
  // source the system would send from.
  host.routes = {{"172.16.0.1", "172.16.2.9"}, {"10.0.0.1", "192.168.1.5"}, {"10.9.9.9", "10.9.9.9"}};
  EXPECT_EQ(own_ip_in("172.16.0.0/22", host.queries()), "172.16.2.9");
  EXPECT_EQ(host.asked.back(), "172.16.0.1");
  // A VPN owns the route: the source lies outside the subnet.
  EXPECT_EQ(own_ip_in("10.0.0.0/24", host.queries()), std::nullopt);
  // A /32 is its own only host.
  EXPECT_EQ(own_ip_in("10.9.9.9/32", host.queries()), "10.9.9.9");
  EXPECT_EQ(own_ip_in("not a subnet", host.queries()), std::nullopt);
  EXPECT_EQ(own_ip_in("192.168.7.0/24", host.queries()), std::nullopt);  // no route at all

  EXPECT_EQ(local_iface_ips({"172.16.0.0/22", "10.0.0.0/24", "172.16.1.0/24", "bad"},
                             host.queries()),
            std::vector<std::string>{"172.16.2.9"});
}

TEST(SurveyInterfaces, ExplainsEveryAdapterWithKindAndGateway) {
  FakeHost host;
  host.adapters = {{"192.168.1.37", 24, "Wi-Fi"},
                   {"10.5.0.2", 16, "NordLynx"},
                   {"169.254.10.20", 16, "Ethernet"},
                   {"10.0.0.7", 0, "Ethernet 3"}};
  // Gateways are matched by adapter name. "Other" belongs to no adapter here, so its address must
  // not turn up in a record.
  host.gateways = {{"Wi-Fi", "192.168.1.1"}, {"Other", "10.0.0.1"}};
  auto records = survey_interfaces(host.queries());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (InterfaceRecord{"Wi-Fi", "192.168.1.37", 24, "192.168.1.0/24", true, "ok",
                                         "wifi", "192.168.1.1"}));
  // A rejected adapter still gets its subnet and kind, so the survey can show what was left out
  // and why.
  EXPECT_EQ(records[1], (InterfaceRecord{"NordLynx", "10.5.0.2", 16, "10.5.0.0/16", false,
                                         "VPN/virtual adapter (nordlynx)", "other", ""}));
  EXPECT_EQ(records[2].reason, kLinkLocal);
  EXPECT_EQ(records[2].kind, "ethernet");
  // A zero prefix is read as "none given".
  EXPECT_EQ(records[3].prefix, 24);
  EXPECT_EQ(records[3].subnet, "10.0.0.0/24");
}

TEST(SurveyInterfaces, WithoutAdaptersDescribesTheHostNameFallback) {
  FakeHost host;
  host.host_addresses = {"192.168.0.12"};
  host.routes = {{"192.168.0.1", "192.168.0.12"}};
  auto records = survey_interfaces(host.queries());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (InterfaceRecord{"network", "192.168.0.12", 24, "192.168.0.0/24", true,
                                         "ok", "other", ""}));
}

}  // namespace
}  // namespace zek
