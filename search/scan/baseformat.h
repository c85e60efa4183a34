// Layout of a Yarn message-base file, as the scanner reads it and mkbase
// and the tests write it. All numbers are 32-bit signed little-endian.
//
//   version 9   header  V9_HEADER bytes: 0, V9_MAGIC (8), 0, 0, 0 -- known
//                       by bytes 4-7 = 8 and bytes 8-11 = 0
//               record  wrapper of V9_WRAPPER bytes: unused, wrapper size,
//                       usage; then wrapper-size data bytes. The message is
//                       the first usage bytes; usage 0 marks a deleted
//                       record, which keeps its text.
//   version 8   record  V8_LENGTH bytes: the text length; then the text.
//
// The message offset of a record is the position of its first text byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/byteorder.h"

constexpr size_t V9_HEADER = 20;
constexpr size_t V9_WRAPPER = 12;
constexpr size_t V8_LENGTH = 4;
constexpr uint32_t V9_MAGIC = 8;      // header bytes 4-7
constexpr size_t V9_MAGIC_OFS = 4;
constexpr size_t V9_ZERO_OFS = 8;     // header bytes 8-11 hold 0
constexpr size_t WRAP_SIZE_OFS = 4;   // wrapper size, in the wrapper
constexpr size_t WRAP_USAGE_OFS = 8;  // usage, in the wrapper

// Reads a signed number of the format at pb.
inline int32_t GetBaseNumber(const unsigned char* pb) {
  return static_cast<int32_t>(DecodeLe32(pb));
}

// Appends the version-9 file header.
inline void PutV9Header(std::string* ps) {
  for (uint32_t ul : {0u, V9_MAGIC, 0u, 0u, 0u}) PutLe32(ps, ul);
}

// Appends a version-9 wrapper (the data bytes follow it).
inline void PutV9Wrapper(std::string* ps, uint32_t cbWrapper, uint32_t cbUsage) {
  PutLe32(ps, 0);
  PutLe32(ps, cbWrapper);
  PutLe32(ps, cbUsage);
}

// Appends a version-8 length (the text follows it).
inline void PutV8Length(std::string* ps, uint32_t cbText) { PutLe32(ps, cbText); }
