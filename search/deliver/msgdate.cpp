#include "search/deliver/msgdate.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

// The first cb bytes (at most four) at pch, lower case, packed one byte a
// letter, the first lowest: a word compared in one step.
uint32_t PackLower(const char* pch, size_t cb) {
  uint32_t u = 0;
  for (size_t i = 0; i < cb; ++i)
    u |= static_cast<uint32_t>(static_cast<unsigned char>(Lower(pch[i]))) << (8 * i);
  return u;
}

constexpr uint32_t Pack(const char* psz) {
  uint32_t u = 0;
  for (int i = 0; psz[i] != '\0'; ++i) u |= static_cast<uint32_t>(psz[i]) << (8 * i);
  return u;
}

// Month 1-12 of a name of three letters or more ("Apr", "April"), or 0.
int MonthOf(const char* pch, size_t cb) {
  static constexpr uint32_t auMonth[12] = {Pack("jan"), Pack("feb"), Pack("mar"), Pack("apr"),
                                           Pack("may"), Pack("jun"), Pack("jul"), Pack("aug"),
                                           Pack("sep"), Pack("oct"), Pack("nov"), Pack("dec")};
  if (cb < 3) return 0;
  const uint32_t u = PackLower(pch, 3);
  for (int i = 0; i < 12; ++i) {
    if (auMonth[i] == u) return i + 1;
  }
  return 0;
}

// Minutes east of UTC of a zone name, or false when it is none.
bool ZoneOf(const char* pch, size_t cb, int* piMinutes) {
  static constexpr struct {
    uint32_t uName;
    int iHours;
  } aZone[] = {{Pack("ut"), 0},   {Pack("utc"), 0},  {Pack("gmt"), 0},  {Pack("z"), 0},
               {Pack("est"), -5}, {Pack("edt"), -4}, {Pack("cst"), -6}, {Pack("cdt"), -5},
               {Pack("mst"), -7}, {Pack("mdt"), -6}, {Pack("pst"), -8}, {Pack("pdt"), -7}};
  // A date per listed message: its longer words are no zone.
  if (cb > 3) return false;
  // Only letters and '.' reach here, so no NUL packs as a shorter name.
  const uint32_t uName = PackLower(pch, cb);
  for (const auto& z : aZone) {
    if (z.uName == uName) {
      *piMinutes = z.iHours * 60;
      return true;
    }
  }
  return false;
}

// A number of cb digits (cb at most 9), or -1.
int Number(const char* pch, size_t cb) {
  if (cb == 0 || cb > 9) return -1;
  int n = 0;
  for (size_t i = 0; i < cb; ++i) {
    if (!IsDigit(pch[i])) return -1;
    n = n * 10 + (pch[i] - '0');
  }
  return n;
}

int DaysInMonth(int iYear, int iMonth) {
  static constexpr int ac[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool fLeap = (iYear % 4 == 0 && iYear % 100 != 0) || iYear % 400 == 0;
  return iMonth == 2 && fLeap ? 29 : ac[iMonth - 1];
}

// Days from 1970-01-01 to the day (proleptic Gregorian calendar).
int64_t DaysFromEpoch(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Parts {
  int iDay = -1, iMonth = 0, iYear = -1, cYearDigits = 0;
  int iHour = -1, iMinute = -1, iSecond = 0;
  bool fZone = false;
  int iZone = 0;
};

// The time token at pch, whose first ':' is at pchColon.
bool ReadTime(const char* pch, size_t cb, const char* pchColon, Parts* p) {
  const size_t cbH = static_cast<size_t>(pchColon - pch);
  const char* pchMin = pchColon + 1;
  const char* pchEnd = pch + cb;
  const char* pchColon2 = nullptr;
  for (const char* q = pchMin; q < pchEnd; ++q) {
    if (*q == ':') {
      pchColon2 = q;
      break;
    }
  }
  const char* pchMinEnd = pchColon2 ? pchColon2 : pchEnd;
  p->iHour = Number(pch, cbH);
  p->iMinute = Number(pchMin, pchMinEnd - pchMin);
  if (cbH > 2 || pchMinEnd - pchMin != 2) return false;
  if (pchColon2) {
    if (pchEnd - pchColon2 - 1 != 2) return false;
    p->iSecond = Number(pchColon2 + 1, 2);
  }
  return p->iHour >= 0 && p->iHour < 24 && p->iMinute >= 0 && p->iMinute < 60 &&
         p->iSecond >= 0 && p->iSecond <= 60;
}

// One token of a date: false when it cannot belong to one.
bool ReadToken(const char* pch, size_t cb, Parts* p) {
  // +hhmm, and +hh as a few old servers wrote it.
  if ((pch[0] == '+' || pch[0] == '-') && (cb == 5 || cb == 3) && Number(pch + 1, cb - 1) >= 0) {
    const int n = Number(pch + 1, cb - 1) * (cb == 3 ? 100 : 1);
    if (p->fZone || n % 100 >= 60 || n / 100 > 23) return false;
    p->fZone = true;
    p->iZone = (n / 100 * 60 + n % 100) * (pch[0] == '-' ? -1 : 1);
    return true;
  }
  // Tokens are a few bytes: one plain pass finds the first ':' and '-'
  // rather than a library call each.
  const char* pchColon = nullptr;
  const char* pchDash = nullptr;
  for (size_t i = 0; i < cb; ++i) {
    if (pch[i] == ':') {
      pchColon = pch + i;
      break;
    }
    if (pch[i] == '-' && pchDash == nullptr) pchDash = pch + i;
  }
  if (pchColon != nullptr) return p->iHour < 0 && ReadTime(pch, cb, pchColon, p);
  // 05-Apr-93: the parts of a day joined by '-'.
  if (pchDash != nullptr) {
    if (pchDash == pch) return false;
    const size_t cbFirst = static_cast<size_t>(pchDash - pch);
    return ReadToken(pch, cbFirst, p) &&
           (cbFirst + 1 == cb || ReadToken(pchDash + 1, cb - cbFirst - 1, p));
  }
  if (IsLetter(pch[0])) {
    for (size_t i = 0; i < cb; ++i) {
      if (!IsLetter(pch[i]) && pch[i] != '.') return false;
    }
    int iMinutes;
    if (!p->fZone && ZoneOf(pch, cb, &iMinutes)) {
      p->fZone = true;
      p->iZone = iMinutes;
      return true;
    }
    if (int iMonth = MonthOf(pch, cb)) {
      if (p->iMonth == 0) {
        p->iMonth = iMonth;
        return true;
      }
    }
    return true;  // a weekday, or a zone name not known: passed over
  }
  const int n = Number(pch, cb);
  if (n < 0) return false;
  if (cb <= 2 && p->iDay < 0) {
    p->iDay = n;
  } else if (p->iYear < 0) {
    p->iYear = n;
    p->cYearDigits = static_cast<int>(cb);
  } else {
    return false;
  }
  return true;
}

// The forms nearly every message has, "[Wdy, ]D Mon YY[YY] HH:MM:SS zone"
// (zone +hhmm or a known name), then only blanks or a comment: read at
// one go, a date per listed message. False when the value is of any other
// shape (or out of range), for the token walk to read; where both read a
// value they agree.
bool ReadCommonForm(const char* pch, int32_t cb, Parts* p) {
  const char* q = pch;
  const char* const pchEnd = pch + cb;
  while (q < pchEnd && (*q == ' ' || *q == '\t')) ++q;
  auto Digits = [&](int c) {
    if (pchEnd - q < c) return -1;
    const int n = Number(q, static_cast<size_t>(c));
    if (n >= 0) q += c;
    return n;
  };
  auto Skip = [&](char ch) {
    if (q == pchEnd || *q != ch) return false;
    ++q;
    return true;
  };
  static constexpr uint32_t auWeekday[7] = {Pack("mon"), Pack("tue"), Pack("wed"), Pack("thu"),
                                            Pack("fri"), Pack("sat"), Pack("sun")};
  if (pchEnd - q >= 3 && IsLetter(*q)) {
    const uint32_t uDay = PackLower(q, 3);
    bool fWeekday = false;
    for (uint32_t u : auWeekday) fWeekday = fWeekday || u == uDay;
    if (!fWeekday) return false;
    q += 3;
    if (!Skip(',') || !Skip(' ')) return false;
  }
  int iDay = Digits(2);
  if (iDay < 0) iDay = Digits(1);
  if (iDay < 0 || !Skip(' ') || pchEnd - q < 3) return false;
  const int iMonth = MonthOf(q, 3);
  if (iMonth == 0) return false;
  q += 3;
  if (!Skip(' ')) return false;
  int cYearDigits = 4;
  int iYear = Digits(4);
  if (iYear < 0) {
    cYearDigits = 2;
    iYear = Digits(2);
  }
  if (iYear < 0 || !Skip(' ')) return false;
  const int iHour = Digits(2);
  if (iHour < 0 || !Skip(':')) return false;
  const int iMinute = Digits(2);
  if (iMinute < 0 || !Skip(':')) return false;
  const int iSecond = Digits(2);
  if (iSecond < 0 || !Skip(' ') || q == pchEnd) return false;
  int iZone;
  if (*q == '+' || *q == '-') {
    const bool fWest = *q++ == '-';
    const int nZone = Digits(4);
    if (nZone < 0 || nZone % 100 >= 60 || nZone / 100 > 23) return false;
    iZone = (nZone / 100 * 60 + nZone % 100) * (fWest ? -1 : 1);
  } else {
    const char* pchName = q;
    while (q < pchEnd && IsLetter(*q)) ++q;
    if (!ZoneOf(pchName, static_cast<size_t>(q - pchName), &iZone)) return false;
  }
  while (q < pchEnd && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) ++q;
  if (q != pchEnd && *q != '(') return false;
  if (iHour > 23 || iMinute > 59 || iSecond > 60) return false;
  p->iDay = iDay;
  p->iMonth = iMonth;
  p->iYear = iYear;
  p->cYearDigits = cYearDigits;
  p->iHour = iHour;
  p->iMinute = iMinute;
  p->iSecond = iSecond;
  p->fZone = true;
  p->iZone = iZone;
  return true;
}

}  // namespace

bool ReadMessageDate(const char* pch, int32_t cb, MSGDATE* pDate) {
  if (pch == nullptr) return false;
  if (cb > DATE_VALUE_MAX) cb = DATE_VALUE_MAX;
  Parts parts;
  int32_t i = ReadCommonForm(pch, cb, &parts) ? cb : 0;
  while (i < cb) {
    const char ch = pch[i];
    if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\n' || ch == '\r') {
      ++i;
      continue;
    }
    if (ch == '(') break;  // a comment: the date is over
    int32_t iEnd = i;
    while (iEnd < cb && pch[iEnd] != ' ' && pch[iEnd] != '\t' && pch[iEnd] != ',' &&
           pch[iEnd] != '\n' && pch[iEnd] != '\r' && pch[iEnd] != '(')
      ++iEnd;
    if (!ReadToken(pch + i, static_cast<size_t>(iEnd - i), &parts)) return false;
    i = iEnd;
  }
  if (parts.iDay < 1 || parts.iMonth == 0 || parts.iYear < 0 || parts.iHour < 0) return false;
  int iYear = parts.iYear;
  if (parts.cYearDigits <= 2)
    iYear += iYear >= 70 ? 1900 : 2000;
  else if (parts.cYearDigits == 3)
    iYear += 1900;
  if (iYear < 1 || iYear > 9999 || parts.iDay > DaysInMonth(iYear, parts.iMonth)) return false;
  *pDate = MSGDATE{iYear,         parts.iMonth,  parts.iDay, parts.iHour, parts.iMinute,
                   parts.iSecond, parts.iZone,   0};
  pDate->lUtc = DaysFromEpoch(iYear, parts.iMonth, parts.iDay) * 86400 + parts.iHour * 3600 +
                parts.iMinute * 60 + parts.iSecond - int64_t{parts.iZone} * 60;
  return true;
}

namespace {

char* Put2(char* pch, int n) {
  pch[0] = static_cast<char>('0' + n / 10 % 10);
  pch[1] = static_cast<char>('0' + n % 10);
  return pch + 2;
}

}  // namespace

char* PutIsoDate(char* pch, const MSGDATE& d) {
  pch = Put2(pch, d.iYear / 100);
  pch = Put2(pch, d.iYear % 100);
  *pch++ = '-';
  pch = Put2(pch, d.iMonth);
  *pch++ = '-';
  pch = Put2(pch, d.iDay);
  *pch++ = 'T';
  pch = Put2(pch, d.iHour);
  *pch++ = ':';
  pch = Put2(pch, d.iMinute);
  *pch++ = ':';
  pch = Put2(pch, d.iSecond);
  if (d.iZoneMinutes == 0) {
    *pch++ = 'Z';
    return pch;
  }
  const int iAbs = d.iZoneMinutes < 0 ? -d.iZoneMinutes : d.iZoneMinutes;
  *pch++ = d.iZoneMinutes < 0 ? '-' : '+';
  pch = Put2(pch, iAbs / 60);
  *pch++ = ':';
  return Put2(pch, iAbs % 60);
}
