#include "engine/protocol/dash_log_sink.h"

#include <string>
#include <vector>

#include "engine/support/log_event.h"

namespace zek {
namespace {

LogValue log_value(const DashLogValue& v) {
  return std::visit([](const auto& x) { return LogValue(x); }, v.value());
}

Tone tone_of(DashTone tone) {
  switch (tone) {
    case DashTone::plain:
      return Tone::plain;
    case DashTone::warning:
      return Tone::warning;
    case DashTone::error:
      return Tone::error;
  }
  return Tone::plain;  // not reached: every tone is listed above
}

}  // namespace

void EngineDashLog::event(std::string_view name, std::string_view address, DashLogFields fields) {
  std::vector<LogField> f;
  f.reserve(fields.size());
  for (const DashLogField& field : fields) f.emplace_back(field.first, log_value(field.second));
  // The connection log takes its fields as a list written at the call; no dash event carries
  // more than four.
  switch (f.size()) {
    case 0:
      conn_log_.event(name, address);
      break;
    case 1:
      conn_log_.event(name, address, {f[0]});
      break;
    case 2:
      conn_log_.event(name, address, {f[0], f[1]});
      break;
    case 3:
      conn_log_.event(name, address, {f[0], f[1], f[2]});
      break;
    default:
      conn_log_.event(name, address, {f[0], f[1], f[2], f[3]});
      break;
  }
}

void EngineDashLog::line(std::string_view name, DashTone tone, std::string_view text, int indent) {
  log_line(std::string(name), tone_of(tone), std::string(text), indent);
}

}  // namespace zek
