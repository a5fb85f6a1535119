/*
 * Connects the engine's team folder with the front ends: it describes the team, starts each cycle
 * and takes over the dashes of a gone laptop. team_state, team_cycle and team_takeover refresh the
 * team before they read its view, while team_leaves_alone and team_takeover_offer work from the
 * view the engine already holds. The Setup list and the claims come from the configuration and are
 * changed through ConfigEdit. In a takeover the claim has to be saved and published before the
 * Setup list changes.
 */
#include "collect/team_ops.h"

#include <algorithm>
#include <chrono>

#include "engine/mychron_downloader.h"
#include "engine/store/config_edit.h"
#include "engine/store/names.h"
#include "engine/store/setup_device.h"
#include "engine/support/text.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// Wall-clock time, because it is compared with heartbeats in Unix seconds from other laptops; a
// steady clock has no start in common between computers.
std::int64_t unix_now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double gone_after(const MychronDownloader& engine) {
  const double minutes = engine.setting(Settings::team_gone_after_min);
  // A result from the check means the stored minutes are refused, and the setting's fallback is
  // used in their place.
  return check_team_gone_after(minutes) ? Settings::team_gone_after_min.fallback : minutes;
}

std::string team_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Division drops the remainder, so 119 seconds read "1 min". Hours run up to 47, and days
// therefore start at 172800 seconds with "2 days", which is why no singular is needed.
std::string team_age_text(std::int64_t seconds) {
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

TeamState team_state(MychronDownloader& engine) {
  TeamState state;
  auto root = engine.team_root();
  if (!root) return state;
  state.set = true;
  state.root = path_to_utf8(*root);
  state.root_path = *root;
  state.own_id = engine.team_laptop_id();
  state.gone_after_min = gone_after(engine);
  engine.team_refresh();
  // One view supplies the laptops, the duplicates and the skipped list, so all three describe the
  // same read.
  auto view = engine.team_view();
  const std::int64_t now = unix_now_s();
  for (const TeamLaptop& l : view->laptops) {
    TeamLaptopState s;
    s.id = l.id;
    s.label = l.label();
    s.own = l.id == state.own_id;
    s.heartbeat = l.heartbeat;
    // A laptop whose clock runs ahead can have a heartbeat later than now; its age is held at 0.
    s.age_s = std::max<std::int64_t>(0, now - l.heartbeat);
    // This laptop is never shown as gone, however old its own heartbeat is.
    s.gone = !s.own && l.gone(now, state.gone_after_min);
    s.changed = l.changed;
    s.sessions = l.sessions;
    s.dashes = l.dashes;
    state.laptops.push_back(std::move(s));
  }
  std::stable_sort(state.laptops.begin(), state.laptops.end(),
                   [](const TeamLaptopState& a, const TeamLaptopState& b) {
                     // Ownership decides first and the label only between two other laptops; equal
                     // labels keep the view's order.
                     if (a.own != b.own) return a.own;
                     return a.label < b.label;
                   });
  state.duplicates = view->duplicates();
  state.skipped = view->skipped;
  return state;
}

std::string team_header_text(const TeamState& state) {
  if (!state.set) return {};
  std::vector<std::string> parts;
  for (const auto& l : state.laptops) {
    if (l.own) continue;
    // "ago" is added only to a measured age, as "just now" reads without it: "A 1 min ago", "A
    // just now", "B gone 40 min".
    parts.push_back(l.label + (l.gone ? " gone " + team_age_text(l.age_s)
                                      : " " + (l.age_s < 60 ? std::string("just now")
                                                            : team_age_text(l.age_s) + " ago")));
  }
  if (parts.empty()) return "Team: no other laptop seen yet";
  // This laptop was left out of parts, so 1 is added for it: two others make "3 laptops".
  return "Team: " + std::to_string(parts.size() + 1) + " laptops \u2014 " + join(parts, ", ");
}

std::vector<std::string> team_cycle(MychronDownloader& engine,
                                    const std::function<void(const std::string&)>& log) {
  if (!engine.team_root()) return {};
  const std::string own = engine.team_laptop_id();
  // The order matters: reading first brings in the others' latest claims, and the heartbeat goes
  // out before the decision below. The result of publishing is dropped, so a failed write does not
  // stop the cycle.
  engine.team_refresh();
  (void)engine.team_publish();
  auto view = engine.team_view();
  const Json config = engine.config_snapshot();
  const auto dashes = team_dashes_of(config);
  const auto left = view->yielded(own, dashes, team_claims_of(config), unix_now_s(),
                                  gone_after(engine));
  for (const auto& ip : left) {
    // yielded gives addresses only, so the other laptops' claims are searched for a label to put
    // in the log line; the answer itself does not depend on it.
    std::string by;
    for (const auto& l : view->laptops)
      for (const auto& c : l.claims)
        for (const auto& d : c.dashes)
          if (l.id != own && d.ip == ip) by = l.label();
    if (log) log("Team: leaving " + ip + " alone \u2014 taken over by " + by);
  }
  return left;
}

bool team_leaves_alone(const MychronDownloader& engine, const std::string& ip) {
  if (!engine.team_root()) return false;
  const Json config = engine.config_snapshot();
  // The view is the one last read, but the claims, the Setup list and the clock are current, so
  // the answer can change between two cycles.
  const auto left = engine.team_view()->yielded(
      Settings::get(config, Settings::team_laptop_id), team_dashes_of(config),
      team_claims_of(config), unix_now_s(), gone_after(engine));
  return std::find(left.begin(), left.end(), ip) != left.end();
}

std::optional<std::string> team_filed_by(const MychronDownloader& engine, const std::string& ip,
                                         const SessionInfo& session) {
  auto hit = engine.team_holder(ip, session);
  if (!hit) return std::nullopt;
  return hit->label;
}

std::optional<TakeoverOffer> team_takeover_offer(const MychronDownloader& engine,
                                                 const std::string& ip) {
  if (!engine.team_root()) return std::nullopt;
  const Json config = engine.config_snapshot();
  const std::string own = Settings::get(config, Settings::team_laptop_id);
  // Only the address is known at this point, so same_dash has no MAC or name to go by on this
  // side.
  const TeamDash here{ip, {}, {}, {}, {}};
  // A dash in the Setup list blocks the offer only while this laptop still works it; one it leaves
  // alone can be offered again once the laptop that took it is gone.
  for (const TeamDash& mine : team_dashes_of(config))
    if (mine.ip == ip && !team_leaves_alone(engine, ip)) return std::nullopt;
  auto view = engine.team_view();
  const std::int64_t now = unix_now_s();
  for (const TeamLaptop& l : view->laptops) {
    if (l.id == own || !l.gone(now, gone_after(engine))) continue;
    for (const TeamDash& d : l.dashes)
      if (d.same_dash(here)) return TakeoverOffer{l.id, l.label()};
  }
  return std::nullopt;
}

Result<TakeoverOutcome> team_takeover(MychronDownloader& engine, const std::string& laptop) {
  if (!engine.team_root()) return Failure{FailureKind::unexpected, "No team folder is set."};
  const std::string own = engine.team_laptop_id();
  engine.team_refresh();
  auto view = engine.team_view();
  // An id is tried before any label. The pointer refers into view, so view has to be held until
  // the last use of from, far below.
  const TeamLaptop* from = view->laptop(laptop);
  if (!from) {
    // Labels are compared without letter case and with the typed name trimmed, so " pit BOX "
    // finds "Pit Box".
    for (const auto& l : view->laptops)
      if (team_lower(l.label()) == team_lower(trim(laptop))) from = &l;
  }
  if (!from) return Failure{FailureKind::unexpected, "No laptop named " + laptop + " in the team."};
  if (from->id == own)
    return Failure{FailureKind::unexpected, "This laptop's dashes are its own already."};
  const std::int64_t now = unix_now_s();
  if (!from->gone(now, gone_after(engine)))
    return Failure{FailureKind::unexpected,
                   from->label() + " is not gone: its last heartbeat is " +
                       team_age_text(std::max<std::int64_t>(0, now - from->heartbeat)) +
                       " old."};
  // The last refusal before anything is changed: up to here the configuration is as it was.
  if (from->dashes.empty())
    return Failure{FailureKind::unexpected, from->label() + " published no dashes."};

  TakeoverOutcome outcome{from->label(), from->dashes};
  TeamClaim claim{from->id, now, from->dashes};
  // The claim is in the configuration first and published at once: the other laptop, if it
  // comes back, finds its dashes taken before this one lists any of them.
  ConfigEdit::apply(engine, [&](Json& c) {
    Json& claims = Settings::records(c, Settings::team_claims);
    // push_back on a stored value that is neither an array nor null would throw, so any other type
    // is replaced by an empty array first.
    if (!claims.is_array()) claims = Json::array();
    claims.push_back(claim.to_json());
  });
  engine.save_config();
  // On failure the Setup list stays untouched, so no dash is listed here whose claim did not go
  // out; the claim itself remains in the saved configuration.
  if (Result<> published = engine.team_publish(); !published)
    return Failure{published.failure().kind,
                   "The claim could not be published: " + published.failure().message};
  ConfigEdit::apply(engine, [&](Json& c) {
    auto records = setup_devices_of(c);
    // A working copy, written back below only when it is a non-empty array. With A owned and B
    // taken over it becomes A, B; an empty list stays empty, as adding B would turn it into a list
    // of B alone.
    Json owned = Settings::get(c, Settings::owned_ips);
    for (const TeamDash& d : from->dashes) {
      // Compares address and MAC through same_dash, so a dash already in the Setup list keeps its
      // record and the names in it.
      const bool known = std::any_of(records.begin(), records.end(), [&](const SetupDevice& r) {
        return TeamDash{r.ip, r.mac, {}, {}, {}}.same_dash(d);
      });
      if (!known) {
        SetupDevice r = SetupDevice::from_json(Json::object());
        r.ip = d.ip;
        r.mac = d.mac;
        r.device_name = d.device_name.empty() ? "Unknown" : d.device_name;
        r.driver_name = d.driver_name.empty() ? "Unknown" : d.driver_name;
        r.device_type = d.device_type.empty() ? "mychron" : d.device_type;
        records.push_back(std::move(r));
      }
      // An explicit list of owned addresses would keep the new dash out of the cycles.
      if (owned.is_array() && !owned.empty() && !d.ip.empty() &&
          std::find(owned.begin(), owned.end(), Json(d.ip)) == owned.end())
        owned.push_back(d.ip);
    }
    set_setup_devices(c, records);
    if (owned.is_array() && !owned.empty()) c[std::string(Settings::owned_ips.key)] = owned;
  });
  // The Setup list has changed since the first publish, so it is saved and the team record
  // published again; this result is dropped because the claim is already out.
  engine.save_config();
  (void)engine.team_publish();
  return outcome;
}

}  // namespace zek
