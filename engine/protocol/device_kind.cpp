/*
 * Converts device kinds to their stored words and back through the family rows, with unknown words
 * falling to the default kind.
 */
#include "engine/protocol/device_kind.h"

#include "engine/protocol/device_family.h"

namespace zek {

std::string_view device_kind_word(DeviceKind kind) { return descriptor_for(kind).word; }

DeviceKind device_kind_from(std::string_view device_type) {
  const DeviceFamily* family = family_for_word(device_type);
  return family ? family->kind : DEFAULT_DEVICE_KIND;
}

}  // namespace zek
