#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/discovery/survey.h"
#include "engine/store/config_edit.h"
#include "tests/unit/discovery/discovery_rig.h"

namespace zek {
namespace {

using Lines = std::vector<std::string>;  // "step state text"
using Json = MychronDownloader::Json;

InterfaceRecord routed_adapter(const std::string& alias, const std::string& ip, int prefix,
                               const std::string& kind, const std::string& gateway = "",
                               bool kept = true, const std::string& reason = "ok") {
  InterfaceRecord r{alias, ip, prefix, subnet_text(ip, prefix).value_or(""), kept, reason, kind,
                    gateway};
  return r;
}

MychronDevice device(const std::string& ip, const std::string& type = "mychron") {
  MychronDevice d(ip);
  d.kind = device_kind_from(type);
  return d;
}

// The survey with every reading of the system stood in, and the progress lines recorded.
struct Rig {
  test::EngineRig engine;
  SurveySteps steps;
  Lines progress;
  std::vector<std::function<void(int, int, int)>> hooks;  // every hook installed, in order
  std::vector<std::string> config_during_sweep;

  Rig() {
    steps.rs3_running = [] { return false; };
    steps.udp_sweep = [](const std::vector<std::string>&, double) {
      return std::map<std::string, DiscoveryRecord>{};
    };
    steps.set_progress_hook = [this](std::function<void(int, int, int)> hook) {
      hooks.push_back(std::move(hook));
    };
    steps.port_open_ips = [] { return std::vector<std::string>{}; };
    bind_survey_to_engine(steps, *engine.engine);
  }
  // Joins the three callback arguments with single spaces, so an empty text leaves a trailing
  // space, as in "confirm skip ".
  SurveyReport run() {
    return run_survey([this](const std::string& step, const std::string& state,
                                             const std::string& text) {
      progress.push_back(step + " " + state + " " + text);
    }, steps);
  }
  // The sweep stand-in notes what the configuration said while it ran.
  void note_config() {
    config_during_sweep = {engine.engine->setting(Settings::subnet),
                           engine.engine->setting(Settings::preferred_interface)};
  }
};

// The only adapter is a dropped one, so no network is recognised and the listen, sweep and confirm
// steps are skipped.
TEST(Survey, VpnOnlyLaptopSkipsTheSweep) {
  Rig rig;
  bool swept = false;
  rig.steps.interfaces = [] {
    return std::vector<InterfaceRecord>{
        routed_adapter("NordLynx", "10.5.0.2", 16, "other", "", false, "vpn/virtual adapter")};
  };
  rig.steps.sweep = [&swept] {
    swept = true;
    return std::vector<MychronDevice>{};
  };
  auto report = rig.run();
  EXPECT_FALSE(swept);
  // This path ends at the confirm step; the Bluetooth line that closes a run with a network does
  // not appear.
  EXPECT_EQ(rig.progress,
            (Lines{"adapters run Reading network adapters…",
                   "adapters warn NordLynx — ignored (vpn/virtual adapter)",
                   "network run Recognising the network…",
                   "network fail No usable network — this laptop has no Wi-Fi or Ethernet address "
                   "on a real network",
                   "rs3 done Race Studio 3 not running", "listen skip No network to listen on",
                   "sweep skip No network to sweep", "confirm skip "}));
  EXPECT_EQ(rig.engine.log->named("survey.network"),
            (Lines{"survey.network state=run text=Recognising the network…",
                   "survey.network state=fail text=No usable network — this laptop has no Wi-Fi "
                   "or Ethernet address on a real network"}));
  EXPECT_EQ(report.network.kind, "none");
  EXPECT_EQ(zero_found_lines({report.rs3_running, report.kept(), report.dropped(), report.subnets,
                              report.port_open_ips}),
            (Lines{"No usable network: this laptop has no Wi-Fi/Ethernet address on a real network "
                   "(adapters ignored: NordLynx (vpn/virtual adapter)).",
                   "→ Connect this laptop to the same WiFi as the dash, then scan again."}));
}

TEST(Survey, FullRunReportsEveryStepAndPutsTheConfigurationBack) {
  Rig rig;
  // Values other than "auto" are stored first, so that a real restore can be told from settings
  // merely left at the survey's own override.
  rig.engine.engine->config_set("subnet", "10.9.0.0/24");
  rig.engine.engine->config_set("preferred_interface", "ethernet");
  DiscoveryRecord kart;
  kart.ip = "192.168.1.20";
  kart.model = "MYC6";
  kart.device_name = "Kart 20";
  rig.engine.engine->registry().set_udp_identity("192.168.1.20", kart);
  std::vector<std::string> gateways_probed;
  rig.steps.interfaces = [] {
    return std::vector<InterfaceRecord>{
        routed_adapter("Ethernet", "10.1.0.5", 24, "ethernet"),
        routed_adapter("Wi-Fi", "192.168.1.37", 24, "wifi", "192.168.1.1"),
        routed_adapter("Wi-Fi 2", "192.168.1.38", 24, "wifi"),  // same subnet: listed once
        routed_adapter("utun3", "10.8.0.2", 24, "other", "", false, "vpn/virtual adapter")};
  };
  rig.steps.udp_sweep = [&gateways_probed](const std::vector<std::string>& a, double) {
    gateways_probed.insert(gateways_probed.end(), a.begin(), a.end());
    return std::map<std::string, DiscoveryRecord>{};
  };
  rig.steps.sweep = [&rig] {
    rig.note_config();
    // Plays the part of the sweep reporting progress: 10, 254 and 1 become "10/254 addresses · 1
    // found so far". The survey must have installed its hook before the sweep starts, or back()
    // would be called on an empty vector.
    rig.hooks.back()(10, 254, 1);
    return std::vector<MychronDevice>{device("192.168.1.20"), device("192.168.1.30", "unigo"),
                                      device("192.168.1.31")};
  };
  rig.steps.port_open_ips = [] { return std::vector<std::string>{"192.168.1.31", "192.168.1.40"}; };

  auto report = rig.run();
  EXPECT_EQ(gateways_probed, Lines{"192.168.1.1"});
  // The listen result comes after the sweep has started, so the two steps interleave. The Wi-Fi
  // network is named although Ethernet is listed first, while both subnets are swept.
  EXPECT_EQ(rig.progress,
            (Lines{"adapters run Reading network adapters…",
                   "adapters done Ethernet 10.1.0.5/24 · Wi-Fi 192.168.1.37/24 (gateway "
                   "192.168.1.1) · Wi-Fi 2 192.168.1.38/24 · utun3 — ignored (vpn/virtual adapter)",
                   "network run Recognising the network…",
                   "network done Router / hotspot 192.168.1.0/24 — 254 addresses",
                   "rs3 done Race Studio 3 not running",
                   "listen run Listening for dash announcements (UDP/36002, mDNS)…",
                   "sweep run Sweeping 10.1.0.0/24, 192.168.1.0/24…",
                   "sweep run 10/254 addresses · 1 found so far",
                   "listen done 1 dash(es) answered UDP discovery",
                   "sweep done Swept 10.1.0.0/24, 192.168.1.0/24 — found 192.168.1.20, "
                   "192.168.1.30, 192.168.1.31",
                   "confirm done 192.168.1.20 MYC6 \"Kart 20\" · 192.168.1.30 UNIGO · 192.168.1.31 "
                   "Mychron",
                   "bluetooth skip Not checked (no Bluetooth dash support in this build)"}));
  // The sweep's own progress goes to the window only.
  EXPECT_EQ(rig.engine.log->named("survey.sweep").size(), 2u);
  EXPECT_EQ(rig.config_during_sweep, (Lines{"auto", "auto"}));
  EXPECT_EQ(rig.engine.engine->config_get("subnet"), "10.9.0.0/24");
  EXPECT_EQ(rig.engine.engine->config_get("preferred_interface"), "ethernet");
  // One call installs the hook and a second passes an empty function to clear it. The assertion
  // stops the test on a wrong count, before back() is used.
  ASSERT_EQ(rig.hooks.size(), 2u);
  EXPECT_FALSE(rig.hooks.back());  // removed again
  EXPECT_EQ(report.port_open_ips, Lines{"192.168.1.40"});
  EXPECT_EQ(report.udp_names.size(), 1u);
  EXPECT_EQ(report.subnets, (Lines{"10.1.0.0/24", "192.168.1.0/24"}));
  EXPECT_EQ(report.network.alias, "Wi-Fi");
  EXPECT_TRUE(report.error.empty());
}

// The exception text ends up in the report instead of leaving run_survey, and the steps after the
// sweep still run.
TEST(Survey, FailingSweepBecomesTheErrorAndStillRestoresTheConfiguration) {
  Rig rig;
  rig.engine.engine->config_set("subnet", "10.9.0.0/24");
  // The key is erased, not set to null, so the restore has to bring back its absence too.
  ConfigEdit::apply(*rig.engine.engine, [](Json& c) { c.erase("preferred_interface"); });
  rig.steps.interfaces = [] {
    return std::vector<InterfaceRecord>{routed_adapter("Wi-Fi", "192.168.1.37", 24, "wifi")};
  };
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void and not fit the step's signature.
  rig.steps.sweep = [&rig]() -> std::vector<MychronDevice> {
    rig.note_config();
    throw std::invalid_argument("invalid subnet");
  };
  rig.steps.port_open_ips = [] { return std::vector<std::string>{"192.168.1.50"}; };
  // A window callback that fails must not cut the survey short.
  int calls = 0;
  auto report = run_survey([&calls](const std::string&, const std::string&, const std::string&) {
                             ++calls;
                             throw std::runtime_error("window gone");
                           },
                           rig.steps);
  // One call fewer than the twelve lines of the full run, because this sweep never uses the
  // progress hook. Every call throws, so the count also proves that reporting carries on after a
  // failure.
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(report.error, "invalid subnet");
  EXPECT_EQ(rig.config_during_sweep, (Lines{"auto", "auto"}));
  EXPECT_EQ(rig.engine.engine->config_get("subnet"), "10.9.0.0/24");
  EXPECT_TRUE(rig.engine.engine->config_get("preferred_interface").is_null());
  // config_get gives null here for a missing key, so only contains can show that the restore did
  // not write the key back with a null value.
  EXPECT_FALSE(rig.engine.engine->with_config([](const Json& c) { return c.contains("preferred_interface"); }));
  EXPECT_EQ(rig.engine.log->named("survey.sweep").back(),
            "survey.sweep state=warn text=Swept 192.168.1.0/24 — found nothing (error: invalid "
            "subnet)");
  // With no device found, an address whose port was open becomes the confirm warning.
  EXPECT_EQ(rig.engine.log->named("survey.confirm").back(),
            "survey.confirm state=warn text=192.168.1.50 answered on port 2000 but refused the "
            "handshake — busy with Race Studio 3?");
  EXPECT_EQ(report.port_open_ips, Lines{"192.168.1.50"});
}

TEST(Survey, GatewayAnsweringTheProbeIsADashAccessPointAndRs3IsReported) {
  Rig rig;
  rig.steps.interfaces = [] {
    return std::vector<InterfaceRecord>{
        routed_adapter("Wi-Fi", "11.0.0.10", 24, "wifi", "11.0.0.1")};
  };
  rig.steps.udp_sweep = [](const std::vector<std::string>& a, double window) {
    EXPECT_EQ(window, 1.0);
    // The key alone marks the gateway as answering; an empty record is enough. The at(0) call
    // throws if the survey passes no gateway to probe.
    return std::map<std::string, DiscoveryRecord>{{a.at(0), DiscoveryRecord{}}};
  };
  rig.steps.rs3_running = [] { return true; };
  rig.steps.sweep = [] { return std::vector<MychronDevice>{}; };
  auto report = rig.run();
  EXPECT_EQ(report.network.kind, "dash_ap");
  EXPECT_TRUE(report.rs3_running);
  // Entries 0 to 3 are the run and result lines of the adapters and network steps, so the Race
  // Studio 3 line is fifth.
  EXPECT_EQ(rig.progress[4],
            "rs3 warn Race Studio 3 is running — a dash selected there is busy and will not be "
            "found");
  EXPECT_EQ(rig.progress.back(), "bluetooth skip Not checked (no Bluetooth dash support in this build)");
  EXPECT_EQ(rig.progress[rig.progress.size() - 2], "confirm warn No dash answered");
}

}  // namespace
}  // namespace zek
