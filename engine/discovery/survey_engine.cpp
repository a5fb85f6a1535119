// The engine's survey: the real adapters, Race Studio 3 check and UDP probe behind the steps.
#include "engine/discovery/interfaces.h"
#include "engine/discovery/race_studio.h"
#include "engine/discovery/survey.h"
#include "engine/mychron_downloader.h"

namespace zek {

SurveyReport MychronDownloader::survey_network(const SurveyProgress& progress) {
  SurveySteps steps;
  steps.interfaces = [] { return survey_interfaces(); };
  steps.rs3_running = [] { return is_race_studio_running(); };
  steps.udp_sweep = [this](const std::vector<std::string>& addresses, double window) {
    return _udp_sweep(addresses, window);
  };
  steps.gateway_window_s = timings.survey_gateway_window_s;
  return run_survey(*this, progress, steps);
}

}  // namespace zek
