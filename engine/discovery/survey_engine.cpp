// The engine's survey: the real adapters, Race Studio 3 check, UDP probe and full scan behind
// the steps.
#include <mutex>

#include "engine/discovery/interfaces.h"
#include "engine/store/config_edit.h"
#include "engine/discovery/race_studio.h"
#include "engine/discovery/survey.h"
#include "engine/mychron_downloader.h"

namespace zek {

void bind_survey_to_engine(SurveySteps& steps, MychronDownloader& engine) {
  steps.log = [&engine](const std::string& step, const std::string& state,
                        const std::string& text) {
    engine.conn_log()->event("survey." + step, {}, {{"state", state}, {"text", text}});
  };
  steps.edit_config = [&engine](const std::function<void(nlohmann::ordered_json&)>& f) {
    ConfigEdit::apply(engine, [&f](nlohmann::ordered_json& config) { f(config); });
  };
  steps.udp_identity = [&engine](const std::string& ip) {
    return engine.registry().udp_identity(ip);
  };
}

SurveyReport MychronDownloader::survey_network(const SurveyProgress& progress) {
  SurveySteps steps;
  steps.interfaces = [this] {
    return network_queries_ ? survey_interfaces(*network_queries_) : survey_interfaces();
  };
  steps.rs3_running = [] { return is_race_studio_running(); };
  steps.udp_sweep = [this](const std::vector<std::string>& addresses, double window) {
    return udp_sweep(addresses, window);
  };
  steps.gateway_window_s = timings_.survey_gateway_window_s;
  steps.sweep = [this] { return scan_network(std::nullopt, false, std::nullopt, false); };
  // The scan's workers read the hook while a scan runs, and scans hold the sweep lock for
  // their whole length: changing the hook under that lock never races a running scan.
  steps.set_progress_hook = [this](std::function<void(int, int, int)> hook) {
    std::lock_guard lock(sweep_lock_);
    scan_progress_cb_ = std::move(hook);
  };
  steps.port_open_ips = [this] {
    std::vector<std::string> out;
    for (const auto& entry : port_open_ips_.snapshot()) out.push_back(entry.first);
    return out;
  };
  bind_survey_to_engine(steps, *this);
  return run_survey(progress, steps);
}

}  // namespace zek
