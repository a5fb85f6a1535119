#include "collect/window_sidebar.h"

#include "engine/protocol/device_family.h"

namespace zek {

namespace {

const DeviceFamily& family_of(const DeviceRecord& record) {
  const DeviceFamily* family = family_for_word(record_text(record, "device_type"));
  return family ? *family : descriptor_for(DEFAULT_DEVICE_KIND);
}

}  // namespace

DeviceRecord with_family_type(const DeviceRecord& record) {
  DeviceRecord typed = record;
  if (record_text(typed, "device_type").empty())
    typed["device_type"] = std::string(descriptor_for(DEFAULT_DEVICE_KIND).word);
  return typed;
}

std::string family_label_of(const DeviceRecord& record) {
  return std::string(family_of(record).window_label);
}

DeviceRecord with_detected_type(const DeviceRecord& record, std::optional<DeviceKind> detected) {
  DeviceRecord typed = record;
  if (detected && record_text(typed, "device_type").empty())
    typed["device_type"] = std::string(descriptor_for(*detected).word);
  return typed;
}

}  // namespace zek
