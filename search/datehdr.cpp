// Date header parser. Reads a few fixed positions of the Date: value; every
// read is bounded by the text's terminating NUL (a position past it reads as
// NUL), and a result that is not eight ASCII digits counts as unreadable, so
// a date text is either YYYYMMDD or a single blank.
#include "search/datehdr.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "search/fields.h"
#include "search/options.h"

namespace {

constexpr size_t DATE_COPY = 256;  // the value is parsed from a copy this big
constexpr size_t LOG_TEXT = 320;   // formatted level-200 texts, cut to fit
constexpr const char* MODULE = "datehdr";
constexpr const char* aszMonth[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }

void Trace(const char* pszText, const char* pszExtra, int iLine) {
  if (gLog.ulLogLevel >= LOG_TRACE) LogMsg(LOG_TRACE, 0, pszText, pszExtra, MODULE, iLine);
}

// A level-200 note: the format is filled with one string argument.
void Note(const char* pszFormat, const char* pszArg, int iLine) {
  if (gLog.ulLogLevel < LOG_DATE) return;
  char szText[LOG_TEXT];
  snprintf(szText, sizeof szText, pszFormat, pszArg);
  LogMsg(LOG_DATE, 0, szText, "", MODULE, iLine);
}

// The text being parsed, with positions that read as NUL past its end.
class Text {
 public:
  explicit Text(const char* psz) : psz_(psz), cch_(static_cast<ptrdiff_t>(strlen(psz))) {}
  char At(ptrdiff_t i) const { return i >= 0 && i < cch_ ? psz_[i] : '\0'; }
  const char* From(ptrdiff_t i) const { return psz_ + (i < cch_ ? i : cch_); }
  ptrdiff_t Left(ptrdiff_t i) const { return cch_ - i; }  // characters from i on
  ptrdiff_t SkipBlanks(ptrdiff_t i) const {
    while (At(i) == ' ') ++i;
    return i;
  }
  ptrdiff_t SkipNonBlanks(ptrdiff_t i) const {
    while (At(i) != ' ' && At(i) != '\0') ++i;
    return i;
  }
  const char* Whole() const { return psz_; }

 private:
  const char* psz_;
  ptrdiff_t cch_;
};

// Day: one digit followed by the separator, or two characters; the cursor
// ends on the separator.
void CopyDay(const Text& t, ptrdiff_t* piCur, char chSep, char* pszOut) {
  const char chFirst = t.At((*piCur)++);
  if (t.At(*piCur) == chSep) {
    pszOut[6] = '0';
    pszOut[7] = chFirst;
  } else {
    pszOut[6] = chFirst;
    pszOut[7] = t.At((*piCur)++);
  }
}

void CopyMonth(int iMonth, char* pszOut) {
  pszOut[4] = iMonth >= 10 ? '1' : '0';
  pszOut[5] = static_cast<char>('0' + iMonth % 10);
}

// Two-digit year: 70-99 are 1970-1999, 00-69 are 2000-2069.
void CopyShortYear(const Text& t, ptrdiff_t i, char* pszOut) {
  pszOut[2] = t.At(i);
  pszOut[3] = t.At(i + 1);
  const bool f1900s = pszOut[2] > '6';
  pszOut[0] = f1900s ? '1' : '2';
  pszOut[1] = f1900s ? '9' : '0';
}

void CopyLongYear(const Text& t, ptrdiff_t i, char* pszOut) {
  for (int k = 0; k < 4; ++k) pszOut[k] = t.At(i + k);
}

// Month name at or after position i; -1 when none. *piCur goes three
// characters past the first letter.
int MonthAt(const Text& t, ptrdiff_t i, ptrdiff_t* piCur) {
  const char* pCur = nullptr;
  const int iMonth = MonthNumber(t.From(i), &pCur);
  *piCur = pCur - t.Whole();
  return iMonth;
}

// Form D only for YYYY.MM.DDT...: four digits, '.', and 'T' at offset 10.
bool LooksIsoLike(const Text& t, ptrdiff_t i) {
  for (int k = 0; k < 4; ++k) {
    if (!IsDigit(t.At(i + k))) return false;
  }
  return t.At(i + 4) == '.' && t.At(i + 10) == 'T';
}

constexpr int DATE_NOT_DIGITS = -7;  // the form read something that is not a date

int ParseForms(char* pszOut, const Text& t) {
  const char* pszText = t.Whole();
  const char* pchComma = strchr(pszText, ',');
  ptrdiff_t iCur;
  ptrdiff_t iAfterMonth;
  if (pchComma != nullptr) {
    iCur = t.SkipBlanks(pchComma + 1 - pszText);
    if (t.At(iCur + 1) == '-' || t.At(iCur + 2) == '-') {
      Trace("Format...... Weekday, 00-Mon-00 00:00:00 GMT", "", __LINE__);
      if (t.Left(iCur) < 18) {
        Note("Invalid time format \"%s\"", t.From(iCur), __LINE__);
        return -2;
      }
      CopyDay(t, &iCur, '-', pszOut);
      const int iMonth = MonthAt(t, iCur + 1, &iAfterMonth);
      if (iMonth < 0) {
        Note("Invalid month field \"%.20s\"", pszText, __LINE__);
        return -10;
      }
      CopyMonth(iMonth, pszOut);
      CopyShortYear(t, iAfterMonth + 1, pszOut);
      return 0;
    }
    Trace("Format...... Wkd, 00 Mon 0000 00:00:00 GMT", "", __LINE__);
    if (t.Left(iCur) < 18) {
      Note("Invalid time format \"%s\"", t.From(iCur), __LINE__);
      return -3;
    }
    CopyDay(t, &iCur, ' ', pszOut);
    const int iMonth = MonthAt(t, iCur + 1, &iAfterMonth);
    if (iMonth < 0) {
      Note("Invalid month field \"%.20s\"", pszText, __LINE__);
      return -11;
    }
    CopyMonth(iMonth, pszOut);
    const ptrdiff_t iYear = t.SkipNonBlanks(iAfterMonth) + 1;  // past the blank
    if (IsDigit(t.At(iYear + 2))) {
      CopyLongYear(t, iYear, pszOut);
    } else {
      CopyShortYear(t, iYear, pszOut);
    }
    return 0;
  }

  iCur = t.SkipBlanks(0);
  if (IsDigit(t.At(iCur))) {
    // 00 Mon 0000 00:00:00 GMT
    const char* pchBlank = strchr(t.From(iCur), ' ');
    if (pchBlank != nullptr) {
      const int iMonth = MonthAt(t, pchBlank + 1 - pszText, &iAfterMonth);
      if (iMonth > 0) {
        Trace("Format...... 00 Mon 0000 00:00:00 GMT", "", __LINE__);
        if (t.Left(iAfterMonth) < 10) {
          Note("Invalid time format \"%s\"", pszText, __LINE__);
          return -3;
        }
        pszOut[6] = t.At(iCur + 1) == ' ' ? '0' : t.At(iCur);
        pszOut[7] = t.At(iCur + 1) == ' ' ? t.At(iCur) : t.At(iCur + 1);
        CopyMonth(iMonth, pszOut);
        const ptrdiff_t iYear = iAfterMonth + 1;
        if (IsDigit(t.At(iYear + 2))) {
          CopyLongYear(t, iYear, pszOut);
        } else {
          CopyShortYear(t, iYear, pszOut);
        }
        return 0;
      }
    }
    if (LooksIsoLike(t, iCur)) {
      Trace("Format...... YYYY.MM.DDThh:mmStzWkd", "", __LINE__);
      if (t.Left(iCur) < 21) {
        Note("Invalid time format \"%s\"", t.From(iCur), __LINE__);
        return -4;
      }
      CopyLongYear(t, iCur, pszOut);
      pszOut[4] = t.At(iCur + 5);
      pszOut[5] = t.At(iCur + 6);
      pszOut[6] = t.At(iCur + 8);
      pszOut[7] = t.At(iCur + 9);
      return 0;
    }
    if (strchr(pszText, '.') != nullptr) {
      Trace("Format...... DD.MM.YYYY", "", __LINE__);
      if (t.Left(iCur) < 6) {
        Note("Invalid time format \"%s\"", pszText, __LINE__);
        return -4;
      }
      CopyDay(t, &iCur, '.', pszOut);
      const ptrdiff_t iMonth = iCur + 1;
      if (t.At(iMonth + 1) == '.') {
        pszOut[4] = '0';
        pszOut[5] = t.At(iMonth);
        iCur = iMonth + 1;
      } else {
        pszOut[4] = t.At(iMonth);
        pszOut[5] = t.At(iMonth + 1);
        iCur = iMonth + 2;
      }
      if (t.Left(iCur + 1) < 4) {
        Note("Invalid time format \"%s\"", pszText, __LINE__);
        return -4;
      }
      CopyLongYear(t, iCur + 1, pszOut);
      return 0;
    }
    Note("Invalid time format \"%.20s\"", pszText, __LINE__);
    return -5;
  }

  // Wkd Mon DD 00:00:00 YYYY GMT
  Trace("<BAD>Format...... Wkd Mon DD 00:00:00 YYYY GMT", "", __LINE__);
  if (t.Left(iCur) < 24) {
    Note("Invalid time format \"%s\"", t.From(iCur), __LINE__);
    return -6;
  }
  const int iMonth = MonthAt(t, t.SkipNonBlanks(iCur), &iAfterMonth);
  if (iMonth < 0) {
    Note("Invalid month field \"%.20s\"", pszText, __LINE__);
    return -12;
  }
  CopyMonth(iMonth, pszOut);
  iCur = t.SkipBlanks(iAfterMonth);
  CopyDay(t, &iCur, ' ', pszOut);
  iCur = t.SkipBlanks(t.SkipNonBlanks(t.SkipBlanks(iCur)));
  CopyLongYear(t, iCur, pszOut);
  return 0;
}

}  // namespace

int MonthNumber(const char* p, const char** ppCursor) {
  while (*p != '\0' && !IsAsciiLetter(*p)) ++p;
  *ppCursor = p;
  if (*p == '\0') return -1;
  // Three characters on, or the NUL if the text ends sooner (then no month
  // name can match and the cursor is not used).
  const size_t cch = strnlen(p, 3);
  *ppCursor = p + cch;
  if (cch < 3) return -1;
  for (int i = 0; i < 12; ++i) {
    const char* pszName = aszMonth[i];
    if (AsciiLower(p[0]) == AsciiLower(pszName[0]) && AsciiLower(p[1]) == AsciiLower(pszName[1]) &&
        AsciiLower(p[2]) == AsciiLower(pszName[2])) {
      return i + 1;
    }
  }
  return -1;
}

int ParseDate(char* pszOut, const char* pszText) {
  Trace("Original string", pszText, __LINE__);
  if (pszText == nullptr) return -1;
  const Text t(pszText);
  const int iRc = ParseForms(pszOut, t);
  if (iRc < 0) return iRc;
  for (int i = 0; i < 8; ++i) {
    if (!IsDigit(pszOut[i])) {
      Note("Invalid date \"%.20s\"", pszText, __LINE__);
      return DATE_NOT_DIGITS;
    }
  }
  pszOut[8] = '\0';
  Trace("Time decoded to ", pszOut, __LINE__);
  return 0;
}

int TestDate(const char* pchValue, int32_t cbValue) {
  char szCopy[DATE_COPY];
  const size_t cb = cbValue <= 0
                        ? 0
                        : (static_cast<size_t>(cbValue) < DATE_COPY ? static_cast<size_t>(cbValue)
                                                                    : DATE_COPY - 1);
  memcpy(szCopy, pchValue, cb);
  szCopy[cb] = '\0';
  char* pszDate = gField.szDateText;
  if (ParseDate(pszDate, szCopy) < 0) {
    pszDate[0] = ' ';
    pszDate[1] = '\0';
    return 1;
  }
  if (gOpt.szStartDate[0] != '\0' && memcmp(pszDate, gOpt.szStartDate, 8) < 0) return 0;
  if (gOpt.szEndDate[0] != '\0' && memcmp(pszDate, gOpt.szEndDate, 8) > 0) return 0;
  return 1;
}
