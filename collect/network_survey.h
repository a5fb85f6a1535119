#pragma once

// The network survey for a front end that runs it on its own (zek-cli survey): the engine's
// unrestricted look at the network, each step reported with the survey's own word for its
// state, and the reason and action lines when it found nothing.

#include <functional>
#include <string>
#include <vector>

#include "engine/discovery/survey.h"

namespace zek {

class MychronDownloader;

// Adapters, network kind, Race Studio 3, a full sweep; each step reported to `progress`
// (step, state word, text) as it resolves. Never raises.
SurveyReport run_network_survey(
    MychronDownloader& engine,
    const std::function<void(const std::string& step, const std::string& state,
                             const std::string& text)>& progress);

// Why the survey found nothing and what to change, most specific evidence first.
std::vector<std::string> survey_zero_found_lines(const SurveyReport& report);

}  // namespace zek
