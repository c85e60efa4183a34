// A number setting from the environment (ZELK_CPU_SECONDS, ZELK_THREADS,
// ...): decimal digits only, nothing else, no sign.
// Invariant: the number read never exceeds the cap, however many digits.
#pragma once

// Reads psz as decimal digits into *pul, held at ulCap once it reaches it.
// False (and *pul untouched) when psz holds any byte that is no digit.
inline bool ReadDecimalSetting(const char* psz, unsigned long ulCap, unsigned long* pul) {
  unsigned long ul = 0;
  for (const char* p = psz; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    ul = ul < ulCap ? ul * 10 + static_cast<unsigned long>(*p - '0') : ulCap;
  }
  *pul = ul < ulCap ? ul : ulCap;
  return true;
}
