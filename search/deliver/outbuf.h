// Output text put together without printf: a selection of a hundred
// thousand messages prints a hundred thousand lines, and formatting each
// field through vfprintf was most of the listing's cost. Each Put writes at
// pch and returns the end of what it wrote; the caller has sized the buffer.
// Standard output gets one large buffer (BufferStdout) so that a long page
// reaches its reader in few writes; it stays a stdio stream, so every other
// writer and every exit path (flush at exit, the CPU-limit handler that
// writes stdio's pending bytes) sees the bytes in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t STDOUT_BUF = 256 * 1024;
constexpr size_t DECIMAL_MAX = 20;  // digits and sign of any 64-bit number

struct OutState {
  char achStdout[STDOUT_BUF];  // standard output's buffer, when not a terminal
};
extern OutState gOut;

// Gives standard output the full buffer of gOut when it is not a terminal
// (a terminal keeps its line buffering). REQUIRES: nothing written to
// standard output yet.
void BufferStdout();

inline char* PutText(char* pch, const char* pchText, size_t cb) {
  memcpy(pch, pchText, cb);
  return pch + cb;
}

// As "%lld".
inline char* PutDecimal(char* pch, int64_t l) {
  char ach[DECIMAL_MAX];
  char* pchDigits = ach + sizeof ach;
  // Work on the magnitude as unsigned: -INT64_MIN does not fit.
  uint64_t ul = l < 0 ? 0 - static_cast<uint64_t>(l) : static_cast<uint64_t>(l);
  do {
    *--pchDigits = static_cast<char>('0' + ul % 10);
    ul /= 10;
  } while (ul != 0);
  if (l < 0) *--pchDigits = '-';
  return PutText(pch, pchDigits, static_cast<size_t>(ach + sizeof ach - pchDigits));
}

// As "%*lld" with iWidth: blanks before the number up to iWidth columns.
inline char* PutDecimalRight(char* pch, int64_t l, int iWidth) {
  char ach[DECIMAL_MAX];
  size_t cb = static_cast<size_t>(PutDecimal(ach, l) - ach);
  for (size_t i = cb; i < static_cast<size_t>(iWidth); i++) *pch++ = ' ';
  return PutText(pch, ach, cb);
}
