#pragma once

// The family of a device, decided once where its type is read and compared as an enum from
// then on. The words are the stored and printed form ("mychron", "unigo").

#include <string_view>

namespace zek {

// A MyChron dash (STCP on TCP 2000) or a UNIGO ONE lap timer (HTTP).
enum class DeviceKind { mychron, unigo };

// "mychron", "unigo".
std::string_view device_kind_word(DeviceKind kind);
// The stored device type ("unigo"); anything else, an empty text included, is a MyChron.
DeviceKind device_kind_from(std::string_view device_type);

}  // namespace zek
