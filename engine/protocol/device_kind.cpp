/*
 * Converts between DeviceKind and its stored word; any text but exact, case-sensitive "unigo"
 * yields mychron.
 */
#include "engine/protocol/device_kind.h"

namespace zek {

std::string_view device_kind_word(DeviceKind kind) {
  return kind == DeviceKind::unigo ? "unigo" : "mychron";
}

DeviceKind device_kind_from(std::string_view device_type) {
  return device_type == "unigo" ? DeviceKind::unigo : DeviceKind::mychron;
}

}  // namespace zek
