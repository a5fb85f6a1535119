/*
 * Hands the survey to the engine, and explains an empty result in two steps: the report is reduced
 * to facts, and the facts become lines.
 */
#include "collect/network_survey.h"

#include "collect/setup_flow.h"
#include "engine/mychron_downloader.h"

namespace zek {

SurveyReport run_network_survey(
    MychronDownloader& engine,
    const std::function<void(const std::string& step, const std::string& state,
                             const std::string& text)>& progress) {
  return engine.survey_network(progress);
}

std::vector<std::string> survey_zero_found_lines(const SurveyReport& report) {
  return zero_found_lines(zero_found_facts(report));
}

}  // namespace zek
