// Date header parser. Reads a few fixed positions of the Date: value; every
// read is bounded by the text's end (a position past it reads as NUL), and a
// result that is not eight ASCII digits counts as unreadable, so a date text
// is either YYYYMMDD or a single blank. The date test parses the value in
// place, bounded as a 256-byte NUL-terminated copy of it would be.
#include "search/match/datehdr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "search/match/testreport.h"

namespace {

constexpr ptrdiff_t DATE_MAX = 255;  // at most this much of a value is read
constexpr size_t LOG_TEXT = 320;     // formatted level-200 texts, cut to fit
constexpr const char* MODULE = "datehdr";

// The month names Jan ... Dec in lower case, three bytes packed in one word.
constexpr uint32_t PackLower(char a, char b, char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a) | 0x20) |
         static_cast<uint32_t>(static_cast<unsigned char>(b) | 0x20) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c) | 0x20) << 16;
}
constexpr uint32_t aulMonth[12] = {
    PackLower('J', 'a', 'n'), PackLower('F', 'e', 'b'), PackLower('M', 'a', 'r'),
    PackLower('A', 'p', 'r'), PackLower('M', 'a', 'y'), PackLower('J', 'u', 'n'),
    PackLower('J', 'u', 'l'), PackLower('A', 'u', 'g'), PackLower('S', 'e', 'p'),
    PackLower('O', 'c', 't'), PackLower('N', 'o', 'v'), PackLower('D', 'e', 'c')};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// The text being parsed (not NUL-terminated), with positions that read as
// NUL past its end.
class Text {
 public:
  Text(const char* pch, ptrdiff_t cch, TestReporter& rep) : pch_(pch), cch_(cch), rep_(rep) {}
  char At(ptrdiff_t i) const { return i >= 0 && i < cch_ ? pch_[i] : '\0'; }
  ptrdiff_t Left(ptrdiff_t i) const { return cch_ - i; }  // characters from i on
  ptrdiff_t Find(ptrdiff_t i, char ch) const {            // position of ch from i on, or -1
    if (i >= cch_) return -1;
    const void* p = memchr(pch_ + i, ch, static_cast<size_t>(cch_ - i));
    return p == nullptr ? -1 : static_cast<const char*>(p) - pch_;
  }
  ptrdiff_t SkipBlanks(ptrdiff_t i) const {
    while (At(i) == ' ') ++i;
    return i;
  }
  ptrdiff_t SkipNonBlanks(ptrdiff_t i) const {
    while (At(i) != ' ' && At(i) != '\0') ++i;
    return i;
  }
  const char* Data() const { return pch_; }
  ptrdiff_t Size() const { return cch_; }
  TestReporter& Reporter() const { return rep_; }  // where its parse reports

 private:
  const char* pch_;
  ptrdiff_t cch_;
  TestReporter& rep_;
};

void Trace(const Text& t, const char* pszText, const char* pszExtra, int iLine) {
  if (gLog.ulLogLevel >= LOG_TRACE) t.Reporter().Log(LOG_TRACE, 0, pszText, pszExtra, MODULE, iLine);
}

// The whole text as the extra text of a level-600 line.
void TraceText(const char* pszText, const Text& t, int iLine) {
  if (gLog.ulLogLevel < LOG_TRACE) return;
  char szText[DATE_MAX + 1];
  const auto cch = static_cast<size_t>(t.Size() < DATE_MAX ? t.Size() : DATE_MAX);
  memcpy(szText, t.Data(), cch);
  szText[cch] = '\0';
  t.Reporter().Log(LOG_TRACE, 0, pszText, szText, MODULE, iLine);
}

// A level-200 note: 'Invalid ... "<text>"' with the text from position i on,
// cut to cchMax characters.
constexpr ptrdiff_t WHOLE = 1 << 30;
void Note(const char* pszWhat, const Text& t, ptrdiff_t i, ptrdiff_t cchMax, int iLine) {
  if (gLog.ulLogLevel < LOG_DATE) return;
  if (i > t.Size()) i = t.Size();
  const ptrdiff_t cch = t.Size() - i < cchMax ? t.Size() - i : cchMax;
  char szText[LOG_TEXT];
  snprintf(szText, sizeof szText, "%s \"%.*s\"", pszWhat, static_cast<int>(cch), t.Data() + i);
  t.Reporter().Log(LOG_DATE, 0, szText, "", MODULE, iLine);
}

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
// characters past the first letter (or to the end, when the text ends sooner
// and no name can match).
int MonthAt(const Text& t, ptrdiff_t i, ptrdiff_t* piCur) {
  while (i < t.Size() && !IsAsciiLetter(t.At(i))) ++i;
  *piCur = i;
  if (i >= t.Size()) return -1;
  *piCur = t.Left(i) < 3 ? t.Size() : i + 3;
  if (t.Left(i) < 3) return -1;
  const uint32_t ulName = PackLower(t.At(i), t.At(i + 1), t.At(i + 2));
  for (int iMonth = 0; iMonth < 12; ++iMonth) {
    if (aulMonth[iMonth] == ulName) return iMonth + 1;
  }
  return -1;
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
  const ptrdiff_t iComma = t.Find(0, ',');
  ptrdiff_t iCur;
  ptrdiff_t iAfterMonth;
  if (iComma >= 0) {
    iCur = t.SkipBlanks(iComma + 1);
    if (t.At(iCur + 1) == '-' || t.At(iCur + 2) == '-') {
      Trace(t, "Format...... Weekday, 00-Mon-00 00:00:00 GMT", "", __LINE__);
      if (t.Left(iCur) < 18) {
        Note("Invalid time format", t, iCur, WHOLE, __LINE__);
        return -2;
      }
      CopyDay(t, &iCur, '-', pszOut);
      const int iMonth = MonthAt(t, iCur + 1, &iAfterMonth);
      if (iMonth < 0) {
        Note("Invalid month field", t, 0, 20, __LINE__);
        return -10;
      }
      CopyMonth(iMonth, pszOut);
      CopyShortYear(t, iAfterMonth + 1, pszOut);
      return 0;
    }
    Trace(t, "Format...... Wkd, 00 Mon 0000 00:00:00 GMT", "", __LINE__);
    if (t.Left(iCur) < 18) {
      Note("Invalid time format", t, iCur, WHOLE, __LINE__);
      return -3;
    }
    CopyDay(t, &iCur, ' ', pszOut);
    const int iMonth = MonthAt(t, iCur + 1, &iAfterMonth);
    if (iMonth < 0) {
      Note("Invalid month field", t, 0, 20, __LINE__);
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
    const ptrdiff_t iBlank = t.Find(iCur, ' ');
    if (iBlank >= 0) {
      const int iMonth = MonthAt(t, iBlank + 1, &iAfterMonth);
      if (iMonth > 0) {
        Trace(t, "Format...... 00 Mon 0000 00:00:00 GMT", "", __LINE__);
        if (t.Left(iAfterMonth) < 10) {
          Note("Invalid time format", t, 0, WHOLE, __LINE__);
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
      Trace(t, "Format...... YYYY.MM.DDThh:mmStzWkd", "", __LINE__);
      if (t.Left(iCur) < 21) {
        Note("Invalid time format", t, iCur, WHOLE, __LINE__);
        return -4;
      }
      CopyLongYear(t, iCur, pszOut);
      pszOut[4] = t.At(iCur + 5);
      pszOut[5] = t.At(iCur + 6);
      pszOut[6] = t.At(iCur + 8);
      pszOut[7] = t.At(iCur + 9);
      return 0;
    }
    if (t.Find(0, '.') >= 0) {
      Trace(t, "Format...... DD.MM.YYYY", "", __LINE__);
      if (t.Left(iCur) < 6) {
        Note("Invalid time format", t, 0, WHOLE, __LINE__);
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
        Note("Invalid time format", t, 0, WHOLE, __LINE__);
        return -4;
      }
      CopyLongYear(t, iCur + 1, pszOut);
      return 0;
    }
    Note("Invalid time format", t, 0, 20, __LINE__);
    return -5;
  }

  // Wkd Mon DD 00:00:00 YYYY GMT
  Trace(t, "<BAD>Format...... Wkd Mon DD 00:00:00 YYYY GMT", "", __LINE__);
  if (t.Left(iCur) < 24) {
    Note("Invalid time format", t, iCur, WHOLE, __LINE__);
    return -6;
  }
  const int iMonth = MonthAt(t, t.SkipNonBlanks(iCur), &iAfterMonth);
  if (iMonth < 0) {
    Note("Invalid month field", t, 0, 20, __LINE__);
    return -12;
  }
  CopyMonth(iMonth, pszOut);
  iCur = t.SkipBlanks(iAfterMonth);
  CopyDay(t, &iCur, ' ', pszOut);
  iCur = t.SkipBlanks(t.SkipNonBlanks(t.SkipBlanks(iCur)));
  CopyLongYear(t, iCur, pszOut);
  return 0;
}

// ParseDate on a bounded text.
int Parse(char* pszOut, const Text& t) {
  TraceText("Original string", t, __LINE__);
  const int iRc = ParseForms(pszOut, t);
  if (iRc < 0) return iRc;
  for (int i = 0; i < 8; ++i) {
    if (!IsDigit(pszOut[i])) {
      Note("Invalid date", t, 0, 20, __LINE__);
      return DATE_NOT_DIGITS;
    }
  }
  pszOut[8] = '\0';
  Trace(t, "Time decoded to ", pszOut, __LINE__);
  return 0;
}

}  // namespace

bool ReadDateText(const char* pszText, int* piYear, int* piMonth, int* piDay) {
  int aiPart[3] = {0, 0, 0};
  const int aiWidth[3] = {4, 2, 2};
  const char* p = pszText;
  for (int iPart = 0; iPart < 3; ++iPart) {
    for (int i = 0; i < aiWidth[iPart]; ++i, ++p) {
      if (*p < '0' || *p > '9') return false;
      aiPart[iPart] = aiPart[iPart] * 10 + (*p - '0');
    }
  }
  *piYear = aiPart[0];
  *piMonth = aiPart[1];
  *piDay = aiPart[2];
  if (*piMonth < 1 || *piMonth > 12 || *piDay < 1) return false;
  static constexpr int aiDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool fLeap = (*piYear % 4 == 0 && *piYear % 100 != 0) || *piYear % 400 == 0;
  if (*piMonth == 2 && !fLeap) return *piDay <= 28;
  return *piDay <= aiDays[*piMonth - 1];
}

int MonthNumber(const char* p, const char** ppCursor) {
  const Text t(p, static_cast<ptrdiff_t>(strlen(p)), LogAtOnce());
  ptrdiff_t iCur = 0;
  const int iMonth = MonthAt(t, 0, &iCur);
  *ppCursor = p + iCur;
  return iMonth;
}

int ParseDate(char* pszOut, const char* pszText) {
  if (pszText == nullptr) {
    if (gLog.ulLogLevel >= LOG_TRACE)
      LogAtOnce().Log(LOG_TRACE, 0, "Original string", "", MODULE, __LINE__);
    return -1;
  }
  return Parse(pszOut, Text(pszText, static_cast<ptrdiff_t>(strlen(pszText)), LogAtOnce()));
}

int TestDate(const Criteria& crit, const char* pchValue, int32_t cbValue, char* pszDateText,
             TestReporter& rep) {
  // As much as a 256-byte copy ended with NUL would hold: at most 255
  // bytes, and none from a NUL on.
  ptrdiff_t cch = cbValue <= 0 ? 0 : (cbValue < DATE_MAX ? cbValue : DATE_MAX);
  if (const void* pNul = memchr(pchValue, '\0', static_cast<size_t>(cch))) {
    cch = static_cast<const char*>(pNul) - pchValue;
  }
  char* pszDate = pszDateText;
  if (Parse(pszDate, Text(pchValue, cch, rep)) < 0) {
    pszDate[0] = ' ';
    pszDate[1] = '\0';
    return 1;
  }
  if (crit.szStartDate[0] != '\0' && memcmp(pszDate, crit.szStartDate, 8) < 0) return 0;
  if (crit.szEndDate[0] != '\0' && memcmp(pszDate, crit.szEndDate, 8) > 0) return 0;
  return 1;
}
