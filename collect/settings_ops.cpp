/*
 * Reads and writes a dash's settings and formats its memory, holding the dash's lock for each
 * conversation. A settings write ends in one of two places: a success is kept in last_saved_ and
 * passed to the inventory, while a failure that can wait goes into the configuration's queue,
 * which flush_pending_metadata sends after a later listing. Partial writes are merged over a full
 * set of values first, because the engine call replaces the whole set. A format is judged by
 * listing the dash again. last_saved_ is guarded by mutex_; the configuration is reached through
 * the engine's with_config, a snapshot or ConfigEdit.
 */
#include "collect/settings_ops.h"
#include "engine/store/config_edit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "collect/collector.h"
#include "collect/scan_rules.h"
#include "collect/sidebar_entries.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"
#include "collect/console_text.h"
#include "platform/local_time.h"

namespace zek {

namespace {

std::string unhandled(const std::exception& e) {
  return std::string("unhandled exception: ") + e.what();
}

}  // namespace

// A null events pointer is replaced by a default CollectorEvents, so the other methods use events_
// without a check. The member is set before the body runs, which the log call below relies on. The
// collector, engine and network are held by reference and must outlive this object.
SettingsOps::SettingsOps(Collector& collector, MychronDownloader& engine, DashNetwork& network,
                         std::shared_ptr<CollectorEvents> events)
    : collector_(collector),
      engine_(engine),
      net_(network),
      events_(events ? std::move(events) : std::make_shared<CollectorEvents>()) {
  // Edits queued by an older version (or by hand) that no dash can store would fail at every
  // listing of the dash; they go now, with one line naming them.
  const auto dropped = ConfigEdit::apply(engine_, [](Json& c) { return drop_unstorable_pending(c); });
  // The file is rewritten only when something was dropped, so an ordinary start leaves it alone.
  if (!dropped.empty()) {
    _save_config_quietly();
    log("Dropped queued dash setting(s) a dash cannot store (not plain ASCII): " +
        zek::join(dropped, ", ") + ".");
  }
}

void SettingsOps::log(const std::string& text) { events_->log_line(text); }

std::string SettingsOps::friendly(const std::string& ip) const {
  return collector_.inventory().friendly_name(ip);
}

std::string SettingsOps::prefix(const std::string& ip) const {
  return "[" + friendly(ip) + " / " + ip + "]";
}

// After a failed save the edit still stands in the configuration in memory; only the file is
// behind, until a later save succeeds. Callers therefore go on as if the edit was made.
void SettingsOps::_save_config_quietly() {
  try {
    engine_.save_config();
  } catch (const std::exception& e) {
    console::line(std::string("[config] save failed: ") + e.what());
  }
}

void SettingsOps::save_config() { _save_config_quietly(); }

DeviceKind SettingsOps::device_kind(const std::string& ip) const {
  return device_kind_from(_device_type_for_ip(ip));
}

std::string SettingsOps::current_vehicle(const std::string& ip) const {
  return _current_vehicle_for_ip(ip);
}

void SettingsOps::flush_pending_metadata(const MychronDevice& device) {
  _flush_pending_metadata(device);
}

// An exception from the ping reads as silence, so callers take the path for an absent dash and
// need no handler of their own.
bool SettingsOps::answers_ping(const std::string& ip) {
  try {
    auto answered = net_.quick_ping({ip}, engine_.timings().single_ping_timeout_s);
    return std::find(answered.begin(), answered.end(), ip) != answered.end();
  } catch (const std::exception&) {
    return false;
  }
}

// The ping and the write happen under one hold of the lock, so no other holder can start a
// conversation in between. A dash that misses the ping gives no_reply without a settings
// conversation being tried.
WriteOutcome SettingsOps::write_partial(const std::string& ip, const Metadata& partial) {
  // The lock object is declared before the guard and so destroyed after it: the mutex is released
  // while this local still refers to it. The same pair of lines, in this order, recurs below.
  auto lock = collector_.device_lock(ip);
  std::lock_guard hold(*lock);
  if (metadata_save_plan(answers_ping(ip)) != SavePlan::write)
    return Failure{FailureKind::no_reply, "dash not responding"};
  try {
    return _push_partial_metadata(ip, partial);
  } catch (const std::exception& e) {
    return Failure{FailureKind::unexpected, std::string("unhandled exception: ") + e.what()};
  }
}

Metadata SettingsOps::queue_edit(const std::string& ip, const Metadata& edit) {
  const auto stamp = platform::iso_seconds(platform::local_now());
  return ConfigEdit::apply(engine_,
                           [&](Json& c) { return queue_metadata_write(c, ip, edit, stamp); });
}

void SettingsOps::settle_queued(const std::string& ip, const std::vector<std::string>& written) {
  // drop_pending_fields reports whether it removed anything; with nothing queued for these keys,
  // the configuration file is not rewritten.
  if (ConfigEdit::apply(engine_, [&](Json& c) { return drop_pending_fields(c, ip, written); }))
    _save_config_quietly();
}

// Success leaves pending empty and failure fills it, so a caller can tell from the outcome what
// still waits. The device lock is taken and released inside write_partial; the queue and inventory
// steps run after that.
EditOutcome SettingsOps::write_or_queue(const std::string& ip, const Metadata& edit) {
  EditOutcome out{write_partial(ip, edit), {}};
  const WriteOutcome& result = out.write;
  if (result.ok()) {
    collector_.inventory().apply_saved_settings(ip, edit);
    // An older queued value of a written key must not overwrite it at the next listing.
    std::vector<std::string> written;
    // All keys of the edit are settled, whatever their values: an edit of driver and vehicle drops
    // both older queued values but leaves a queued championship in place.
    for (const auto& [key, v] : edit) written.push_back(key);
    settle_queued(ip, written);
    return out;
  }
  out.pending = queue_edit(ip, edit);
  _save_config_quietly();
  return out;
}

// Hands out a copy, so callers can read or change it after mutex_ is released. No value means that
// no write to this dash has succeeded in this run.
std::optional<Metadata> SettingsOps::last_saved(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  auto it = last_saved_.find(ip);
  if (it == last_saved_.end()) return std::nullopt;
  return it->second;
}

// Call this only after a write that succeeded: the values become the baseline of the next partial
// write and overlay what the dash reports in load_device_settings. mutex_ is released before the
// inventory is called, so the two objects' locks are not nested here.
void SettingsOps::remember_saved(const std::string& ip, const Metadata& saved) {
  {
    std::lock_guard lock(mutex_);
    last_saved_[ip] = saved;
  }
  collector_.inventory().note_saved_metadata(ip, saved);
}

// A fresh record for the engine's settings calls, with the Setup record's names.
MychronDevice SettingsOps::device_for(const std::string& ip) const {
  MychronDevice device(ip);
  // device_kind goes through with_config itself, so it is called before the block below and not
  // from inside it.
  device.kind = device_kind(ip);
  engine_.with_config([&](const Json& c) {
    for (const auto& record : setup_devices_of(c)) {
      // Stored addresses are trimmed but the argument is not, so callers pass a clean address. The
      // first matching record decides, and its empty names leave the fresh record's own values
      // standing.
      if (trim(record.ip) != ip) continue;
      if (!record.driver_name.empty()) device.driver_name = record.driver_name;
      if (!record.device_name.empty()) device.device_name = record.device_name;
      return;
    }
  });
  return device;
}

// The first Setup record with this address decides. If its type is empty, later records are not
// tried and the registry answers, which gives a MyChron for an address it does not know.
std::string SettingsOps::_device_type_for_ip(const std::string& ip) const {
  std::string type = engine_.with_config([&](const Json& c) -> std::string {
    for (const auto& record : setup_devices_of(c))
      if (trim(record.ip) == ip) return record.device_type;
    return {};
  });
  if (!type.empty()) return type;
  return std::string(descriptor_for(engine_.registry().kind_or_mychron(ip)).word);
}

// Sources are tried from newest intention to oldest, and a blank one is passed over. With a queued
// "  ", a last save of "12" and a Setup value of "7", the answer is "12".
std::string SettingsOps::_current_vehicle_for_ip(const std::string& ip) const {
  auto pending = engine_.with_config([&](const Json& c) { return pending_metadata_for(c, ip); });
  if (auto it = pending.find("veicolo"); it != pending.end()) {
    if (auto v = trim(it->second); !v.empty()) return v;
  }
  if (auto saved = last_saved(ip)) {
    if (auto it = saved->find("veicolo"); it != saved->end()) {
      if (auto v = trim(it->second); !v.empty()) return v;
    }
  }
  std::string from_setup = engine_.with_config([&](const Json& c) -> std::string {
    for (const auto& record : setup_devices_of(c))
      if (trim(record.ip) == ip) return trim(record.vehicle);
    return {};
  });
  // Only the Setup record may hold a placeholder in place of a vehicle; it is turned into empty
  // text so that callers see "none known".
  return is_placeholder(from_setup) ? std::string() : from_setup;
}

// ---- Partial write and flush --------------------------------------------------------------

// The outcome of one write through the engine, with its words.
static WriteOutcome write_outcome(const Result<>& written) {
  // The failure kind is carried along with the words, because callers later tell an unconfirmed
  // write from an unreachable dash by the kind alone.
  if (written) return metadata_write_text(written);
  return Failure{written.failure().kind, metadata_write_text(written)};
}

std::string write_words(const WriteOutcome& w) { return w ? *w : w.failure().message; }

// The test for failure comes first, so failure() is read only on a write that has one.
bool write_unconfirmed(const WriteOutcome& w) {
  return !w && w.failure().kind == FailureKind::unconfirmed;
}

// Caller holds the dash's lock. Builds a full set of values, lays the non-empty edits over it and
// sends the whole. With a last save of driver A and vehicle 12, a partial of vehicle 7 sends
// driver A and vehicle 7, and that merged set becomes the new last save.
WriteOutcome SettingsOps::_push_partial_metadata(const std::string& ip, const Metadata& partial) {
  auto kept = non_empty_editable(partial);
  // An edit with nothing to send counts as a success, so callers go on to settle or clear the
  // queue as after a real write.
  if (kept.empty()) return std::string("nothing to push");
  Metadata baseline;
  // A save from this run serves as the baseline without another read of the dash. Otherwise the
  // dash is read first, and a failed read ends the attempt before anything is sent.
  if (auto saved = last_saved(ip)) {
    baseline = *saved;
  } else {
    // Without the dash's current values a write would clear its other fields.
    try {
      auto device = device_for(ip);
      auto read = engine_.get_device_metadata(device);
      if (!read) return Failure{FailureKind::unexpected, metadata_read_text(read)};
      baseline = read->values;
    } catch (const std::exception& e) {
      console::line("[push] " + ip + ": baseline read failed: " + e.what());
      return Failure{FailureKind::unexpected, unhandled(e)};
    }
  }
  // try_emplace fills in only the missing keys and keeps the values already there. The edits come
  // after it and overwrite, so they win over the baseline.
  for (auto key : EDITABLE_METADATA_KEYS) baseline.try_emplace(std::string(key), "");
  for (const auto& [key, value] : kept) baseline[key] = value;
  WriteOutcome result = Failure{};
  try {
    auto device = device_for(ip);
    result = write_outcome(engine_.set_device_metadata(device, baseline));
  } catch (const std::exception& e) {
    return Failure{FailureKind::unexpected, unhandled(e)};
  }
  if (result.ok()) remember_saved(ip, baseline);
  return result;
}

// Runs inside the caller's hold of the dash's lock and takes none itself. There is no ping, since
// the dash has just been listed.
void SettingsOps::_flush_pending_metadata(const MychronDevice& device) {
  const std::string ip = device.ip;
  auto pending = engine_.with_config([&](const Json& c) { return pending_metadata_for(c, ip); });
  if (pending.empty()) return;
  WriteOutcome result = Failure{};
  try {
    result = _push_partial_metadata(ip, pending);
  } catch (const std::exception& e) {
    result = Failure{FailureKind::unexpected, unhandled(e)};
  }
  const std::string summary = metadata_summary(pending);
  if (result.ok()) {
    // The queue is cleared only after a successful write. On failure it is left untouched, so the
    // same edit is tried again after the next good listing.
    ConfigEdit::apply(engine_, [&](Json& c) { return clear_pending_metadata(c, ip); });
    collector_.inventory().apply_saved_settings(ip, pending);
    _save_config_quietly();
    log(prefix(ip) + " Applied queued edit (" + summary + ").");
    events_->sidebar_changed();
  } else {
    log(prefix(ip) + " Queued edit (" + summary + ") still pending \u2014 " + write_words(result));
  }
}

// ---- Manage device ------------------------------------------------------------------------

SettingsLoad SettingsOps::load_device_settings(const std::string& ip) {
  // Three results are possible: the dash's values with this run's save laid over some of them, the
  // last save alone when the read failed, or no settings at all, which keeps Save disabled. The
  // lock covers just the read.
  SettingsLoad load;
  {
    auto lock = collector_.device_lock(ip);
    std::lock_guard hold(*lock);
    try {
      auto device = device_for(ip);
      auto read = engine_.get_device_metadata(device);
      load.note = metadata_read_text(read);
      if (read) load.settings = std::move(read->values);
    } catch (const std::exception& e) {
      load.note = unhandled(e);
    }
  }
  auto saved = last_saved(ip);
  if (load.settings && saved) {
    // The dash reports these from its last recording; this run's save is newer.
    for (const char* key :
         {"veicolo", "campionato", "venue_type", "desired_racem", "vehicle_type"}) {
      auto it = saved->find(key);
      // Empty saved values do not hide what the dash reports. If it reports vehicle 12 and this
      // run saved 7, the dialog shows 7; a saved blank would leave 12. Settings outside the five
      // listed keys are shown as read.
      if (it != saved->end() && !it->second.empty()) (*load.settings)[key] = it->second;
    }
    if (load.note.empty()) load.note = "some values shown are from your last Save this session";
  } else if (!load.settings && saved) {
    load.settings = saved;
    // Replaces the note of the failed read, so the user sees where the values come from and not
    // the read's error.
    load.note = "dash unreachable \u2014 showing values from your last Save";
  }
  if (!load.settings) {
    load.status_text = "Could not read current values: " + load.note +
                       ". Save disabled to avoid wiping on-dash fields.";
  } else if (!load.note.empty()) {
    load.status_text = "\u26A0  " + load.note + ".  Type values and click Save.";
  } else {
    load.status_text = "Edit any field, then Save. Empty fields will be cleared on the dash.";
  }
  return load;
}

OpResult SettingsOps::save_device_settings(const std::string& ip, const Metadata& settings) {
  // Only the non-empty values are checked, since an empty one is a valid request to clear its
  // field.
  if (auto refusal = metadata_refusal(non_empty_editable(settings))) {
    // Refused before anything is sent or queued: the user corrects it in the dialog.
    OpResult out;
    out.detail = *refusal;
    out.status_text = *refusal;
    out.status_color = palette::WARNING;
    return out;
  }
  // Every editable key is present in what is sent, so a field missing from the argument is written
  // as empty and cleared on the dash. No baseline is read: the dialog's values are the whole truth
  // here.
  Metadata full = settings;
  for (auto key : EDITABLE_METADATA_KEYS) full.try_emplace(std::string(key), "");
  WriteOutcome result = Failure{};
  {
    auto lock = collector_.device_lock(ip);
    std::lock_guard hold(*lock);
    try {
      auto device = device_for(ip);
      result = write_outcome(engine_.set_device_metadata(device, full));
    } catch (const std::exception& e) {
      result = Failure{FailureKind::unexpected, unhandled(e)};
    }
  }
  OpResult out;
  out.ok = result.ok();
  out.detail = write_words(result);
  if (result.ok()) {
    remember_saved(ip, full);
    collector_.inventory().apply_saved_settings(ip, full);
    log(prefix(ip) + " Device metadata updated.");
    out.status_text = "Settings updated on " + friendly(ip) + " (" + ip + ").";
    out.status_color = palette::SUCCESS;
    return out;
  }
  auto pending = queue_edit(ip, full);
  // queue_edit returns all that now waits for this dash. If that is empty there is nothing to
  // write later, so the save is reported as failed and not as postponed.
  if (!pending.empty()) {
    _save_config_quietly();
    out.queued = true;
    out.unconfirmed = write_unconfirmed(result);
    if (write_unconfirmed(result)) {
      log(prefix(ip) + " Dash did not confirm the edit (" + write_words(result) +
          ") \u2014 not updated, saved for the next scan (" + metadata_summary(pending) + ").");
      out.status_text = friendly(ip) +
                        " did not confirm the edit \u2014 not updated; changes will be written "
                        "on the next scan";
    } else {
      log(prefix(ip) + " Dash unreachable (" + write_words(result) +
          ") \u2014 saved for the next scan (" + metadata_summary(pending) + ").");
      out.status_text = friendly(ip) + " offline \u2014 changes will be written on the next scan";
    }
    out.status_color = palette::WARNING;
    events_->sidebar_changed();
  } else {
    log(prefix(ip) + " Metadata save FAILED \u2014 " + write_words(result));
    out.status_text = "Save failed: " + write_words(result);
    out.status_color = palette::ERR;
  }
  return out;
}

OpResult SettingsOps::change_vehicle(const std::string& ip, const std::string& raw_value) {
  OpResult out;
  const std::string value = trim(raw_value);
  // The rule for the dash's family is asked first, and the check of the text itself runs only if
  // that passes. Either refusal returns before the dash is contacted or anything is queued.
  auto refusal = vehicle_change_refusal(device_kind(ip), value);
  if (!refusal) refusal = metadata_value_refusal("veicolo", value);
  if (refusal) {
    out.detail = *refusal;
    out.status_text = *refusal;
    out.status_color = palette::WARNING;
    return out;
  }
  // Starts out as "not responding", so a missed ping skips the write and falls through to the
  // queueing branch with the right reason.
  WriteOutcome result = Failure{FailureKind::no_reply, "dash not responding"};
  {
    auto lock = collector_.device_lock(ip);
    std::lock_guard hold(*lock);
    if (metadata_save_plan(answers_ping(ip)) == SavePlan::write) {
      try {
        result = _push_partial_metadata(ip, {{"veicolo", value}});
      } catch (const std::exception& e) {
        result = Failure{FailureKind::unexpected, unhandled(e)};
      }
    }
  }
  out.ok = result.ok();
  out.detail = write_words(result);
  if (result.ok()) {
    collector_.inventory().apply_saved_settings(ip, {{"veicolo", value}});
    // Only the queued vehicle is settled by this write; queued driver or championship edits
    // still wait for the next listing.
    settle_queued(ip, {"veicolo"});
    log(prefix(ip) + " Vehicle set to '" + value + "'.");
    out.status_text = "Vehicle on " + friendly(ip) + " set to " + value;
    out.status_color = palette::SUCCESS;
  } else {
    queue_edit(ip, {{"veicolo", value}});
    _save_config_quietly();
    out.queued = true;
    out.unconfirmed = write_unconfirmed(result);
    if (write_unconfirmed(result)) {
      log(prefix(ip) + " Dash did not confirm the vehicle (" + write_words(result) +
          ") \u2014 not updated; vehicle '" + value + "' saved, will be written on the next scan.");
      out.status_text = friendly(ip) + " did not confirm the vehicle \u2014 '" + value +
                        "' will be written on the next scan";
    } else {
      log(prefix(ip) + " Dash unreachable (" + write_words(result) + ") \u2014 vehicle '" + value +
          "' saved, will be written on the next scan.");
      out.status_text =
          friendly(ip) + " offline \u2014 vehicle '" + value + "' will be written on the next scan";
    }
    out.status_color = palette::WARNING;
  }
  // Reached after a write and after queueing alike, because both change the vehicle that
  // current_vehicle gives.
  events_->sidebar_changed();
  return out;
}

// ---- Format -------------------------------------------------------------------------------

// The engine's answer to a format, with its words either way.
static Result<std::string> format_verdict(const Result<>& formatted) {
  if (formatted) return format_text(formatted);
  return Failure{formatted.failure().kind, format_text(formatted)};
}

// The counts mean something only when listed is true: an empty dash and one whose listing failed
// can both show 0 sessions. With five listed sessions of which the history holds three,
// not_downloaded is 2.
FormatPreview SettingsOps::preview_format(const std::string& ip) {
  FormatPreview p;
  p.ip = ip;
  p.friendly = friendly(ip);
  auto lock = collector_.device_lock(ip);
  std::lock_guard hold(*lock);
  try {
    auto device = device_for(ip);
    auto sessions = net_.get_device_info_and_listing(device);
    p.listed = device.listing_ok;
    p.sessions = static_cast<int>(sessions.size());
    for (const auto& s : sessions) {
      if (!engine_.was_downloaded(ip, s)) ++p.not_downloaded;
    }
  } catch (const std::exception&) {
    p.listed = false;
  }
  return p;
}

FormatOutcome SettingsOps::format_one(const std::string& ip) {
  FormatOutcome o;
  o.ip = ip;
  o.friendly = friendly(ip);
  log(prefix(ip) + " Formatting memory\u2026");
  {
    auto lock = collector_.device_lock(ip);
    std::lock_guard hold(*lock);
    try {
      auto device = device_for(ip);
      const Result<> formatted = engine_.format_memory(device);
      o.verdict = format_verdict(formatted);
    } catch (const std::exception& e) {
      o.verdict = Failure{FailureKind::unexpected, unhandled(e)};
    }
    // Still under the same hold of the lock, so no other holder can talk to the dash between the
    // format and the count that judges it.
    judge_by_relisting(ip, o);
  }
  if (o.ok()) {
    std::string line = prefix(ip) + " Format complete (" + o.detail() + ").";
    if (o.remaining) line += " Post-format session count: " + std::to_string(*o.remaining) + ".";
    log(line);
  } else {
    log(prefix(ip) + " Format FAILED \u2014 " + o.detail());
  }
  return o;
}

// Can only turn a success into a failure, never the reverse. When the sessions cannot be counted,
// remaining stays empty and the verdict from the format stands.
void SettingsOps::judge_by_relisting(const std::string& ip, FormatOutcome& o) {
  if (!o.ok()) return;
  // The dash's answers to the format only say it heard it: one that hangs up without its
  // completion frame may have kept every session. What the dash lists afterwards decides.
  auto count = [&]() -> std::optional<int> {
    try {
      auto device = device_for(ip);
      auto left = net_.get_device_info_and_listing(device);
      // Zero is returned only for a listing that succeeded; a failed one gives no value, so it is
      // not mistaken for an erased dash.
      if (device.listing_ok) return static_cast<int>(left.size());
    } catch (const std::exception& e) {
      log(prefix(ip) + " Post-format refresh failed: " + e.what());
    }
    return std::nullopt;
  };
  o.remaining = count();
  // Only a missing count is retried, and just once; a count of any size is final. The caller's
  // lock stays held through the wait, so other work on this dash waits too.
  if (!o.remaining && engine_.registry().stcp_version(ip).value_or(0) == 25) {
    // The format's conversation just ended: a generation-25 dash refuses handshakes for a
    // while after one.
    std::this_thread::sleep_for(std::chrono::duration<double>(engine_.timings().v25_dead_window_s));
    o.remaining = count();
  }
  if (o.remaining && *o.remaining > 0) {
    o.verdict = Failure{FailureKind::unconfirmed, "the dash still lists " +
                                                      std::to_string(*o.remaining) +
                                                      " session(s) after the format"};
  }
}

std::vector<FormatPreview> SettingsOps::preview_format_all() {
  // Works on a snapshot, so the pings and listings below run without holding on to the live
  // configuration.
  auto setup = setup_addresses(engine_.config_snapshot());
  std::vector<std::string> answered;
  bool ping_failed = false;
  try {
    answered = net_.quick_ping(setup, engine_.timings().manual_ping_timeout_s);
  } catch (const std::exception& e) {
    log(std::string("[Format All] quick_ping failed: ") + e.what());
    ping_failed = true;
  }
  std::vector<FormatPreview> out;
  for (const auto& ip : setup) {
    // If the ping itself failed, nothing is known about who is there, so each dash is treated as
    // online and its listing shows whether it answers. preview_format takes the dash's lock, so
    // none is held here.
    const bool online =
        ping_failed || std::find(answered.begin(), answered.end(), ip) != answered.end();
    FormatPreview p;
    if (online) {
      p = preview_format(ip);
    } else {
      p.ip = ip;
      p.friendly = friendly(ip);
    }
    p.online = online;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<FormatOutcome> SettingsOps::format_all(const std::vector<FormatPreview>& targets,
                                                   const std::function<void(int, int)>& on_step) {
  // Offline targets are removed first, so that progress counts real work: three targets with one
  // offline give (1, 2) and then (2, 2). The pointers refer into targets, which must stay
  // unchanged during the call.
  std::vector<const FormatPreview*> online;
  for (const auto& t : targets) {
    if (t.online) online.push_back(&t);
  }
  std::vector<FormatOutcome> outcomes;
  const int n = static_cast<int>(online.size());
  for (int i = 0; i < n; ++i) {
    const auto& t = *online[i];
    if (on_step) on_step(i + 1, n);
    log("[Format All] " + t.friendly + " / " + t.ip + " \u2014 formatting\u2026");
    FormatOutcome o;
    o.ip = t.ip;
    o.friendly = t.friendly;
    {
      // Each dash is locked only for its own turn. A failure is recorded in its outcome and the
      // loop goes on to the next.
      auto lock = collector_.device_lock(t.ip);
      std::lock_guard hold(*lock);
      try {
        auto device = device_for(t.ip);
        const Result<> formatted = engine_.format_memory(device);
        o.verdict = format_verdict(formatted);
      } catch (const std::exception& e) {
        o.verdict = Failure{FailureKind::unexpected, unhandled(e)};
      }
      judge_by_relisting(t.ip, o);
    }
    log("[Format All] " + t.friendly + " / " + t.ip +
        (o.ok() ? std::string(" \u2014 OK") : " \u2014 FAIL: " + o.detail()));
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

// Three outcomes with one failure give "Formatted 2/3 device(s)." followed by an error list with
// one line. Dashes that format_all skipped as offline have no outcome and so are not in the total.
std::string SettingsOps::format_all_summary(const std::vector<FormatOutcome>& outcomes) {
  int ok = 0;
  std::string errors;
  for (const auto& o : outcomes) {
    if (o.ok()) {
      ++ok;
    } else {
      errors += "\n  \u2022 " + o.friendly + " (" + o.ip + "): " + o.detail();
    }
  }
  std::string text =
      "Formatted " + std::to_string(ok) + "/" + std::to_string(outcomes.size()) + " device(s).";
  if (!errors.empty()) text += "\n\nErrors:" + errors;
  return text;
}

}  // namespace zek
