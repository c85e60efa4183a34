// Fixed-width numbers in the byte orders of the file formats: message bases
// hold little-endian 32-bit numbers, a SOUP packet's binary (mail) areas a
// big-endian length before each message. Byte by byte, so the host's order
// and alignment never matter.
#pragma once

#include <cstdint>
#include <string>

inline uint32_t DecodeLe32(const unsigned char* pb) {
  return uint32_t{pb[0]} | uint32_t{pb[1]} << 8 | uint32_t{pb[2]} << 16 | uint32_t{pb[3]} << 24;
}

inline void EncodeLe32(unsigned char* pb, uint32_t ul) {
  for (int i = 0; i < 4; i++) pb[i] = static_cast<unsigned char>(ul >> (8 * i));
}

inline uint32_t DecodeBe32(const unsigned char* pb) {
  return uint32_t{pb[0]} << 24 | uint32_t{pb[1]} << 16 | uint32_t{pb[2]} << 8 | uint32_t{pb[3]};
}

inline void EncodeBe32(unsigned char* pb, uint32_t ul) {
  for (int i = 0; i < 4; i++) pb[i] = static_cast<unsigned char>(ul >> (8 * (3 - i)));
}

// Appends the four bytes to a string (file writers and test builders).
inline void PutLe32(std::string* ps, uint32_t ul) {
  unsigned char ab[4];
  EncodeLe32(ab, ul);
  ps->append(reinterpret_cast<const char*>(ab), sizeof ab);
}

inline void PutBe32(std::string* ps, uint32_t ul) {
  unsigned char ab[4];
  EncodeBe32(ab, ul);
  ps->append(reinterpret_cast<const char*>(ab), sizeof ab);
}
