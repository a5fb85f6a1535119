#pragma once

// The team folder as the front ends use it: the team's state for the header and
// `zek-cli team`, the step every auto cycle and scan begins with (read the team, renew this
// laptop's heartbeat, leave alone the dashes another laptop took over), and the takeover of
// a gone laptop's dashes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/team_folder.h"
#include "platform/result.h"

namespace zek {

class MychronDownloader;
struct SessionInfo;

struct TeamLaptopState {
  std::string id;
  std::string label;
  bool own = false;
  bool gone = false;
  std::int64_t heartbeat = 0;  // Unix seconds
  std::int64_t age_s = 0;      // since the heartbeat
  std::string changed;         // local time of its newest record
  int sessions = 0;
  std::vector<TeamDash> dashes;
};

struct TeamState {
  bool set = false;  // a team folder is set
  std::string root;  // as people read it
  std::filesystem::path root_path;
  std::string own_id;
  double gone_after_min = 30;
  std::vector<TeamLaptopState> laptops;  // this laptop first, then by label
  std::vector<TeamDuplicate> duplicates;
  std::vector<std::string> skipped;
};

// Reads the team folder now. Not set: a state with `set` false.
TeamState team_state(MychronDownloader& engine);
// "3 min", "2 h", "just now".
std::string team_age_text(std::int64_t seconds);
// The header's line: "Team: 2 laptops — A 1 min ago, B gone 40 min"; empty without a team
// folder.
std::string team_header_text(const TeamState& state);

// The first step of an auto cycle or a scan: reads the team, publishes this laptop's
// heartbeat, and answers the Setup addresses this laptop leaves alone because another laptop
// (not gone) took them over later than this one did; each is said through `log`. Nothing
// without a team folder.
std::vector<std::string> team_cycle(MychronDownloader& engine,
                                    const std::function<void(const std::string&)>& log);

// Whether this laptop leaves this Setup address alone, as the last team_cycle found (the
// team is not read again here).
bool team_leaves_alone(const MychronDownloader& engine, const std::string& ip);

// Which laptop (by its label) filed this listed session, when another one did.
std::optional<std::string> team_filed_by(const MychronDownloader& engine, const std::string& ip,
                                         const SessionInfo& session);

// The gone laptop whose published dashes include this address, offered in the device menu
// as "Take over from <label>"; none without a team folder, when the dash is this laptop's
// own already, or when no gone laptop published it. Reads the last view only.
struct TakeoverOffer {
  std::string laptop;  // id
  std::string label;
};
std::optional<TakeoverOffer> team_takeover_offer(const MychronDownloader& engine,
                                                 const std::string& ip);

struct TakeoverOutcome {
  std::string from;                // the gone laptop's label
  std::vector<TeamDash> dashes;    // the dashes now in this laptop's Setup list
};
// Takes over the dashes of a gone laptop (named by id or label): publishes the claim first,
// then adds them to this laptop's Setup list. Refused without a team folder, for an unknown
// laptop, for this laptop itself and for a laptop that is not gone.
Result<TakeoverOutcome> team_takeover(MychronDownloader& engine, const std::string& laptop);

}  // namespace zek
