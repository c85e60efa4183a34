// Test helper: message-base bytes built by hand, so that a test can put a
// fault exactly where it wants one. Numbers are little-endian 32-bit.
#pragma once

#include <cstdint>
#include <string>

namespace basebytes {

inline std::string Le32(uint32_t ul) {
  std::string s;
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((ul >> (8 * i)) & 0xFF));
  return s;
}

// Version-9 file header: bytes 4-7 hold 8, bytes 8-11 hold 0.
inline std::string V9Header() { return Le32(0) + Le32(8) + Le32(0) + Le32(0) + Le32(0); }

// A version-9 record with any wrapper size and usage, followed by sData.
inline std::string V9Raw(int32_t cbWrapper, int32_t cbUsage, const std::string& sData) {
  return Le32(0) + Le32(static_cast<uint32_t>(cbWrapper)) + Le32(static_cast<uint32_t>(cbUsage)) +
         sData;
}

// A sound version-9 record; cbWrapper > text size leaves slack bytes.
inline std::string V9Record(const std::string& sText, int32_t cbWrapper = -1) {
  const auto cbText = static_cast<int32_t>(sText.size());
  if (cbWrapper < cbText) cbWrapper = cbText;
  return V9Raw(cbWrapper, cbText, sText + std::string(static_cast<size_t>(cbWrapper - cbText), '\0'));
}

inline std::string V8Record(const std::string& sText) {
  return Le32(static_cast<uint32_t>(sText.size())) + sText;
}

}  // namespace basebytes
