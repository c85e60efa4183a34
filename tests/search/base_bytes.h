// Test helper: message-base bytes (layout in search/baseformat.h) built by
// hand, so that a test can put a fault exactly where it wants one.
#pragma once

#include <cstdint>
#include <string>

#include "search/scan/baseformat.h"

namespace basebytes {

inline std::string Le32(uint32_t ul) {
  std::string s;
  PutLe32(&s, ul);
  return s;
}

inline std::string V9Header() {
  std::string s;
  PutV9Header(&s);
  return s;
}

// A version-9 record with any wrapper size and usage, followed by sData.
inline std::string V9Raw(int32_t cbWrapper, int32_t cbUsage, const std::string& sData) {
  std::string s;
  PutV9Wrapper(&s, static_cast<uint32_t>(cbWrapper), static_cast<uint32_t>(cbUsage));
  return s + sData;
}

// A sound version-9 record; cbWrapper > text size leaves slack bytes.
inline std::string V9Record(const std::string& sText, int32_t cbWrapper = -1) {
  const auto cbText = static_cast<int32_t>(sText.size());
  if (cbWrapper < cbText) cbWrapper = cbText;
  return V9Raw(cbWrapper, cbText, sText + std::string(static_cast<size_t>(cbWrapper - cbText), '\0'));
}

inline std::string V8Record(const std::string& sText) {
  std::string s;
  PutV8Length(&s, static_cast<uint32_t>(sText.size()));
  return s + sText;
}

}  // namespace basebytes
