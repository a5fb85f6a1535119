#pragma once

// The engine's and collect/'s texts are UTF-8 std::strings; widgets take QStrings.

#include <string_view>

#include <QString>

namespace zek {

inline QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace zek
