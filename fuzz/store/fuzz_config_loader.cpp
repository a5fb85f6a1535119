// Lays a fuzzed configuration file over the defaults, then runs every reader of this module
// over the result: detected types, destination settings and paths, the save serialiser, and
// both identity reconciliations on a real engine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/mychron_downloader.h"
#include "engine/store/config_edit.h"
#include "engine/store/config_rules.h"
#include "engine/store/dest_path.h"
#include "engine/support/log_event.h"

namespace {

class Quiet : public zek::LogSink {
 public:
  void receive(const zek::LogEvent&) override {}
};

zek::MychronDownloader& engine() {
  static std::unique_ptr<zek::MychronDownloader> e = [] {
    auto home = std::filesystem::temp_directory_path() / "zek-fuzz-config";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("APPDATA", (home / "AppData").c_str(), 1);
    zek::set_log_sink(std::make_shared<Quiet>());
    zek::MychronDownloaderOptions o;
    o.output_dir = home / "out";
    o.conn_log = std::make_shared<zek::NullConnLog>();
    return std::make_unique<zek::MychronDownloader>(o);
  }();
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zek::ConfigLoad loaded = zek::load_config_text(text);
  if (!loaded.config.is_object()) std::abort();
  (void)zek::detected_types_from_config(loaded.config);
  (void)zek::dump_state_json(loaded.config);

  zek::SessionInfo session;
  session.filename = "a_1.xrz";
  zek::MychronDevice device("10.0.0.1");
  auto settings = zek::DestSettings::from_config(loaded.config);
  (void)zek::build_dest_path("/out", settings, device, session);

  auto& e = engine();
  zek::ConfigEdit::apply(e, [&](nlohmann::ordered_json& c) { c = loaded.config; });
  e.registry().set_udp_identity("10.0.0.2", zek::DiscoveryRecord{"10.0.0.2", "", "", "", "", "AA", ""});
  // Unasked: a move would connect to whatever address the input names.
  e.reconcile_device_identity("10.0.0.2", "aa", zek::UdpEvidence::unsolicited);
  e.reconcile_device_identity_by_name("10.0.0.2", "Blue", "Ann",
                                       [](const std::string&) { return false; });
  return 0;
}
