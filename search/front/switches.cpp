// Reading of the argument vector into the run description: switch groups, their values,
// search criteria and dates, and the file arguments left over.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "btree/btree.h"
#include "common/cgilimits.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/answer.h"
#include "search/match/pattern.h"
#include "search/module.h"
#include "search/match/datehdr.h"
#include "search/front/rundesc.h"
#include "search/match/regextext.h"

namespace {

constexpr size_t REGERR_MAX = 100;  // room for the compiler's message
constexpr long SECONDS_PER_DAY = 86400;
// Ten thousand years back is far outside the accepted date range; clamping
// a longer count keeps the arithmetic on the calendar time from overflowing.
constexpr unsigned long MAX_DAYS_BACK = 3650000;
constexpr char DATE_MIN[] = "19700000";
constexpr char DATE_MAX[] = "21000000";
constexpr size_t DATE_LEN = 8;

// One criterion switch: its letter and the criterion it sets.
struct CRITSWITCH {
  char chLetter;  // switch letter, lower case
  int iCrit;      // index into aCrit
};

// The field each criterion tests, as a warning names it.
constexpr const char* apszCritField[NUM_CRIT] = {"Body", "From", "Header", "Newsgroups",
                                                 "Path", "Subject", "Whole message"};

// Each criterion as it was typed (prefixes and pattern), so that a second
// one on the same field can name both; pointers into the argument vector.
struct TypedCrit {
  const char* pszPrefix = nullptr;  // the prefixes, a suffix of the switch text
  size_t cchPrefix = 0;
  const char* pszPat = nullptr;
};

// A warning: one line on standard error from a shell, and a record at the
// warning level. The search goes on as it was asked.
void Warn(const char* pszLogText, const char* pszLogExtra, const char* pszFmt, ...)
    __attribute__((format(printf, 3, 4)));
void Warn(const char* pszLogText, const char* pszLogExtra, const char* pszFmt, ...) {
  char szText[WHY_MAX];
  va_list ap;
  va_start(ap, pszFmt);
  vsnprintf(szText, sizeof szText, pszFmt, ap);
  va_end(ap);
  Say("warning: %s", szText);
  LogMsg(LOG_WARN, 0, pszLogText, pszLogExtra, MODULE, __LINE__);
}

// Where the usage text of a refusal goes: standard output, unless that is
// the mbox of a run from a shell.
bool gfUsageToStderr = false;

// From a shell, standard output of -Om (-Oj) is the mailbox (the listing)
// and nothing else:
// the usage text, the log's echoes and the index's failures go to standard
// error.
void ConsoleToStderr() {
  gfUsageToStderr = true;
  gLog.pfEcho = stderr;
  btree_report_to(stderr);
}

// Back to standard output: what looked like -Om was the value of another
// switch (-s -Om searches for "-Om").
void ConsoleToStdout() {
  gfUsageToStderr = false;
  gLog.pfEcho = nullptr;
  btree_report_to(nullptr);
}

constexpr CRITSWITCH aCritSw[] = {
    {'b', CRIT_BODY}, {'f', CRIT_FROM},    {'h', CRIT_HEADER}, {'n', CRIT_NEWSGROUPS},
    {'p', CRIT_PATH}, {'s', CRIT_SUBJECT}, {'w', CRIT_WHOLE},
};

// The compiler writes every repetition out, and an expression that is cheap
// to type can cost it minutes and gigabytes (see regextext.h); any web
// visitor may post one. An expression that would take the run's expressions
// past the atom budget, or write out too many anchors, is refused as too big
// before it is compiled.
bool AffordableRegex(RunDesc& d, const char* pszPat) {
  REGEXCOST cost = RegexCost(pszPat);
  if (cost.fEmptyLoop || cost.cAnchors > REGEX_ANCHORS_MAX) return false;
  if (cost.cAtoms > REGEX_ATOMS_MAX - d.cRegexAtoms) return false;
  d.cRegexAtoms += cost.cAtoms;
  return true;
}

[[noreturn]] void IllegalUsage(const RunDesc& d, int iLine) {
  if (!d.fCgi) {
    FILE* pf = gfUsageToStderr ? stderr : stdout;
    fputs(szUsage, pf);
    fputc('\n', pf);  // as puts would end it
  }
  Terminate("Illegal usage", MODULE, iLine);
}

// Position in the vector; values may consume the element after a switch.
struct ArgCursor {
  int argc;
  char** argv;
  int i;       // element being read
  RunDesc& d;  // what is read goes here
  TypedCrit aTyped[NUM_CRIT] = {};  // each criterion as typed, to name a second one
};

// A switch value is the text attached to the letter, or else the whole next
// element, which is then consumed. No next element: illegal usage.
// chLetter and pszWhat (what the value is) only name it in the reason.
const char* SwitchValue(ArgCursor& cur, const char* pszRest, char chLetter, const char* pszWhat) {
  if (*pszRest) return pszRest;
  if (cur.i + 1 >= cur.argc || cur.argv[cur.i + 1] == nullptr) {
    SayWhy("%s: switch %c needs %s", cur.argv[cur.i], chLetter, pszWhat);
    IllegalUsage(cur.d, __LINE__);
  }
  return cur.argv[++cur.i];
}

// Reads a base-0 number as a 32-bit long would hold it; returns where the
// reading of switch letters goes on (the first character after the number).
const char* ReadNumber(const char* pszText, int32_t* plOut) {
  char* pEnd = nullptr;
  long l = strtol(pszText, &pEnd, 0);
  if (l > INT32_MAX) l = INT32_MAX;
  if (l < INT32_MIN) l = INT32_MIN;
  *plOut = static_cast<int32_t>(l);
  return pEnd;
}

// A date of the calendar: eight digits, a month 01-12 and a day that month
// has. The range bounds themselves (month 00) stand for the range's ends.
bool IsCalendarDate(const char* pszDate) {
  if (strcmp(pszDate, DATE_MIN) == 0 || strcmp(pszDate, DATE_MAX) == 0) return true;
  int iYear, iMonth, iDay;
  return ReadDateText(pszDate, &iYear, &iMonth, &iDay);
}

// Formats the local date cDays before now as YYYYMMDD into szOut (32 bytes).
// Returns false when the calendar time is not available.
bool RelativeDate(const char* pszCount, char* szOut, size_t cbOut) {
  unsigned long cDays = strtoul(pszCount, nullptr, 0);
  if (cDays > MAX_DAYS_BACK) cDays = MAX_DAYS_BACK;
  time_t tNow = time(nullptr);
  if (tNow == static_cast<time_t>(-1)) return false;
  time_t tThen = tNow - static_cast<time_t>(cDays) * SECONDS_PER_DAY;
  struct tm tmThen {};
  if (!localtime_r(&tThen, &tmThen)) return false;
  snprintf(szOut, cbOut, "%04d%02d%02d", tmThen.tm_year + 1900, tmThen.tm_mon + 1, tmThen.tm_mday);
  return true;
}

// -D: the letter after D, then an absolute or relative date.
void ReadDate(ArgCursor& cur, const char* pszRest) {
  RunDesc& d = cur.d;
  const char* pszSwitch = cur.argv[cur.i];
  if (!*pszRest) {
    SayWhy("%s: a date switch is -DS (start) or -DE (end) and a date, as in -DS19980101",
           pszSwitch);
    IllegalUsage(cur.d, __LINE__);
  }
  char chWhich = static_cast<char>(tolower(static_cast<unsigned char>(*pszRest)));
  const char* pszDate = SwitchValue(cur, pszRest + 1, pszRest[-1], "a date");

  char szRel[32];
  if (pszDate[0] == '-') {
    if (!RelativeDate(pszDate + 1, szRel, sizeof szRel)) {
      LogMsg(LOG_FATAL, !d.fQuiet, "Calendar time not available for relative date (?)", "",
             MODULE, __LINE__);
      SayWhy("%s: the calendar time is not available for a relative date", pszSwitch);
      IllegalUsage(cur.d, __LINE__);
    }
    pszDate = szRel;
    if (gLog.ulLogLevel >= LOG_PROGRESS) {
      LogMsg(LOG_PROGRESS, 0, "Relative date specified: ", pszDate, MODULE, __LINE__);
    }
  } else if (strlen(pszDate) != DATE_LEN) {
    LogMsg(LOG_FATAL, !d.fQuiet, "Date specifiers must be in the form 'YYYYMMDD', not ", pszDate,
           MODULE, __LINE__);
    SayWhy("%s: a date is written YYYYMMDD (eight digits), not '%s'", pszSwitch, pszDate);
    IllegalUsage(cur.d, __LINE__);
  }

  // Byte-wise against the bounds; both bounds are accepted. A relative date
  // thousands of years back has more than eight characters and fails here.
  if (strlen(pszDate) != DATE_LEN || memcmp(pszDate, DATE_MIN, DATE_LEN) < 0 ||
      memcmp(pszDate, DATE_MAX, DATE_LEN) > 0) {
    LogMsg(LOG_FATAL, !d.fQuiet, "Date range must be 1970-2100, not ", pszDate, MODULE,
           __LINE__);
    // 21000000 is the last date accepted, so no day of 2100 is.
    SayWhy("%s: the date %s is outside the years 1970 to 2099", pszSwitch, pszDate);
    IllegalUsage(cur.d, __LINE__);
  }

  char* szTarget = nullptr;
  if (chWhich == 's') {
    szTarget = d.crit.szStartDate;
  } else if (chWhich == 'e') {
    szTarget = d.crit.szEndDate;
  } else {
    SayWhy("%s: a date switch is -DS (start) or -DE (end), not -D%c", pszSwitch, pszRest[0]);
    IllegalUsage(cur.d, __LINE__);
  }
  // Compared byte by byte as written, an impossible date still works as a
  // bound, but is most likely a typing slip.
  if (!IsCalendarDate(pszDate))
    Warn("Date is no date of the calendar: ", pszDate,
         "%s: %s is no date of the calendar; messages are compared with it as written",
         pszSwitch, pszDate);
  memcpy(szTarget, pszDate, DATE_LEN);
  szTarget[DATE_LEN] = '\0';
  d.crit.afHdrNeed[HDR_DATE] = 1;
  d.crit.fHdrScan = 1;
  d.crit.fTest = 1;
}

// B F H N P S W: prefixes, then the pattern, compiled or copied.
void ReadCriterion(ArgCursor& cur, const CRITSWITCH& sw, const char* pszRest) {
  RunDesc& d = cur.d;
  MarkCritNeeds(&d.crit, sw.iCrit);

  SRCHCRIT& crit = d.crit.aCrit[sw.iCrit];
  const bool fTwice = crit.Active();
  if (fTwice) {
    if (gLog.ulLogLevel >= LOG_WARN) {
      LogMsg(LOG_WARN, 0, "Multiple search strings. replacing: ", crit.pPat ? crit.pPat.get() : "",
             MODULE, __LINE__);
    }
    crit = SRCHCRIT{};
  }

  // Prefixes count only in the text attached to the letter.
  int fCase = 1, fRegex = 0, fNot = 0;
  const char* p = pszRest;
  if (*p == '\\') {
    fCase = 0;
    ++p;
  }
  if (*p == ':') {
    fRegex = 1;
    ++p;
  } else if (*p == '!') {
    fNot = 1;
    ++p;
  }
  const char* pszSwitch = cur.argv[cur.i];
  const char chTyped = pszRest[-1];  // the switch letter as typed
  const char* pszPat = SwitchValue(cur, p, chTyped, "a search text");

  // Only the later criterion is used: a person who meant both is told.
  TypedCrit& typed = cur.aTyped[sw.iCrit];
  if (fTwice && typed.pszPat) {
    char chUpper = static_cast<char>(toupper(static_cast<unsigned char>(sw.chLetter)));
    Say("warning: two criteria for the %s (-%c): '%.*s%s' and '%.*s%s'; one field takes one "
        "criterion, so only the last one, '%.*s%s', is used",
        apszCritField[sw.iCrit], chUpper, static_cast<int>(typed.cchPrefix), typed.pszPrefix,
        typed.pszPat, static_cast<int>(p - pszRest), pszRest, pszPat,
        static_cast<int>(p - pszRest), pszRest, pszPat);
  }
  typed = TypedCrit{pszRest, static_cast<size_t>(p - pszRest), pszPat};

  if (fRegex) {
    // A web visitor must not make one request match for hours.
    if (d.fCgi && HasBackReference(pszPat)) {
      Terminate("Back-references are not allowed in web searches", MODULE, __LINE__);
    }
    char szErr[REGERR_MAX] = "";
    int iErr = AffordableRegex(d, pszPat)
                   ? MakeCriterion(pszPat, 1, fCase, 0, &crit, szErr, sizeof szErr)
                   : REG_ESIZE;
    if (iErr == CRIT_NOMEM) Terminate("pRegex malloc failure", MODULE, __LINE__);
    if (iErr == REG_ESPACE && d.fCgi) MemoryLimitReached(MODULE, __LINE__);
    if (iErr != 0) {
      if (iErr == REG_ESIZE) {
        regex_t reNone{};
        regerror(iErr, &reNone, szErr, sizeof szErr);
      }
      LogMsg(LOG_FATAL, 0, "Bad regular expression: ", szErr, MODULE, __LINE__);
      SayWhy("bad regular expression '%s': %s", pszPat, szErr);
      TerminateWithCode(iErr, MODULE, __LINE__);
    }
  } else {
    if (*pszPat == '\0') {
      LogMsg(LOG_FATAL, 0, "Null search string...?", "", MODULE, __LINE__);
      SayWhy("%s: switch %c needs a search text, not an empty one", pszSwitch, chTyped);
      IllegalUsage(cur.d, __LINE__);
    }
    if (MakeCriterion(pszPat, 0, fCase, fNot, &crit) == CRIT_NOMEM)
      Terminate("pPat malloc failure", MODULE, __LINE__);
  }
}

void SetHtmlMode(RunDesc& d) {
  if (d.iOutMode == OUT_HTML) return;
  d.iOutMode = OUT_HTML;
  d.fQuiet = 1;
  StartPage();
}

// One element that begins with '-': its letters, read one after another,
// until a letter whose value takes the rest of the element.
void ReadSwitchGroup(ArgCursor& cur) {
  RunDesc& d = cur.d;
  const char* pszSwitch = cur.argv[cur.i];
  const char* p = pszSwitch + 1;
  if (!*p) {
    SayWhy("a '-' alone is no switch");
    IllegalUsage(cur.d, __LINE__);
  }
  // The end of the last -G or -L number in this element, and its letter.
  const char* pszAfterNumber = nullptr;
  char chNumberSwitch = 'G';
  while (*p) {
    const char chTyped = *p;
    char ch = static_cast<char>(tolower(static_cast<unsigned char>(*p++)));
    switch (ch) {
      case 'a':
        break;
      case 'q':
        d.fQuiet = 1;
        break;
      case 'u':
        d.crit.fUnused = 1;
        break;
      case 'x':
        d.fHexOfs = 1;
        break;
      case 'g': {
        const char* pszValue = SwitchValue(cur, p, chTyped, "a number of bytes");
        p = ReadNumber(pszValue, &d.crit.lMaxSize);
        // The letters are read on as switches, which is seldom what was meant.
        if (p == pszValue)
          Warn("Size limit is no number: ", pszValue,
               "-%c takes a number of bytes, e.g. -%c20000, not '%s': no size limit is set, "
               "and '%s' is read as more switch letters",
               chTyped, chTyped, pszValue, pszValue);
        else
          pszAfterNumber = p;
        chNumberSwitch = chTyped;
        break;
      }
      case 'l': {
        int32_t lLevel = 0;
        const char* pszValue = SwitchValue(cur, p, chTyped, "a log threshold");
        p = ReadNumber(pszValue, &lLevel);
        if (p == pszValue)
          Warn("Log threshold is no number: ", pszValue,
               "-%c takes a number, the log threshold, e.g. -%c400, not '%s': the threshold "
               "is 0, and '%s' is read as more switch letters",
               chTyped, chTyped, pszValue, pszValue);
        else
          pszAfterNumber = p;
        chNumberSwitch = chTyped;
        // A negative threshold becomes a very large one: every line is written.
        gLog.ulLogLevel = static_cast<uint32_t>(lLevel);
        if (gLog.ulLogLevel >= LOG_PROGRESS) {
          char szText[64];
          snprintf(szText, sizeof szText, "Zelk Log level set to %d", lLevel);
          LogMsg(LOG_PROGRESS, 0, szText, "", MODULE, __LINE__);
        }
        break;
      }
      case 'o': {
        const char chMode = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        if (chMode != 'h' && chMode != 'm' && chMode != 'j') {
          if (*p)
            SayWhy("%s: the output switch is -Oh (an HTML page), -Om (an mbox) or -Oj (a JSON "
                   "listing), not -%c%c",
                   pszSwitch, chTyped, *p);
          else
            SayWhy("%s: the output switch is -Oh (an HTML page), -Om (an mbox) or -Oj (a JSON "
                   "listing)",
                   pszSwitch);
          IllegalUsage(cur.d, __LINE__);
        }
        const int iMode = chMode == 'h' ? OUT_HTML : chMode == 'm' ? OUT_MBOX : OUT_JSON;
        if (d.iOutMode != OUT_SOUP && d.iOutMode != iMode) {
          SayWhy("%s: -Oh, -Om and -Oj cannot be combined", pszSwitch);
          IllegalUsage(cur.d, __LINE__);
        }
        ++p;
        if (iMode == OUT_HTML) {
          SetHtmlMode(d);
        } else {
          // Standard output is the mailbox or the listing: quiet, and no
          // page around it.
          d.iOutMode = iMode;
          d.fQuiet = 1;
          if (!d.fCgi) ConsoleToStderr();
        }
        break;
      }
      case 'd':
        ReadDate(cur, p);
        return;
      default:
        for (const CRITSWITCH& sw : aCritSw) {
          if (sw.chLetter == ch) {
            ReadCriterion(cur, sw, p);
            return;
          }
        }
        // -G2k: a unit after the number is no unit, but a switch letter.
        if (p - 1 == pszAfterNumber) {
          SayWhy("%s: unknown switch letter '%c' after the number of -%c; -%c takes %s, with no "
                 "unit, e.g. -%c%s",
                 pszSwitch, chTyped, chNumberSwitch, chNumberSwitch,
                 tolower(static_cast<unsigned char>(chNumberSwitch)) == 'g' ? "a number of bytes"
                                                                            : "a log threshold",
                 chNumberSwitch,
                 tolower(static_cast<unsigned char>(chNumberSwitch)) == 'g' ? "20000" : "400");
        } else {
          SayWhy("%s: unknown switch letter '%c'", pszSwitch, chTyped);
        }
        IllegalUsage(cur.d, __LINE__);
    }
  }
}

// Whether an element, read as a switch group, asks for the mbox or the JSON
// listing: -Om or -Oj after
// letters that take no value. Read before the switches, so that a refusal
// of an earlier switch keeps its usage text out of the mailbox too.
bool AsksForMbox(const char* pszArg) {
  if (pszArg == nullptr || pszArg[0] != '-') return false;
  for (const char* p = pszArg + 1; *p; ++p) {
    const char ch = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    if (ch == 'o') {
      const char chMode = static_cast<char>(tolower(static_cast<unsigned char>(p[1])));
      if (chMode == 'm' || chMode == 'j') return true;
      if (chMode != 'h') return false;
      ++p;
    } else if (!strchr("aqux", ch)) {
      return false;  // a value or a refusal takes the rest
    }
  }
  return false;
}

// Dates that no message can lie between are most likely typed the wrong
// way round.
void WarnReversedDates(const RunDesc& d) {
  const Criteria& crit = d.crit;
  if (!crit.szStartDate[0] || !crit.szEndDate[0]) return;
  if (memcmp(crit.szStartDate, crit.szEndDate, DATE_LEN) <= 0) return;
  char szRange[2 * DATE_LEN + 8];
  snprintf(szRange, sizeof szRange, "%s > %s", crit.szStartDate, crit.szEndDate);
  Warn("Start date after end date: ", szRange,
       "the start date %s (-DS) is after the end date %s (-DE): no message can be selected",
       crit.szStartDate, crit.szEndDate);
}

}  // namespace

void ReadSwitches(int argc, char** argv, RunDesc* pDesc) {
  RunDesc& d = *pDesc;
  if (!d.fCgi && argc < 2) {
    fputs(szUsage, stdout);
    fputs(szUsageMore, stdout);
    StopExit(1);
  }
  gfUsageToStderr = false;
  if (!d.fCgi) {
    for (int i = 1; i < argc; ++i) {
      if (argv[i] && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-?") == 0)) {
        fputs(szUsage, stdout);
        fputs(szUsageMore, stdout);
        StopExit(0);
      }
    }
    for (int i = 1; i < argc; ++i) {
      if (AsksForMbox(argv[i])) ConsoleToStderr();
    }
  }

  for (SRCHCRIT& crit : d.crit.aCrit) crit = SRCHCRIT{};
  for (int i = 0; i < NUM_HDR; ++i) {
    d.crit.afHdrNeed[i] = 0;
    d.crit.afHdrShow[i] = 0;
    d.crit.acbHdr[i] = static_cast<int32_t>(strlen(apszHdr[i]));
  }
  d.cRegexAtoms = 0;
  d.nsargv.clear();
  d.nsargv.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);

  ArgCursor cur{argc, argv, 1, d};
  for (; cur.i < argc; ++cur.i) {
    char* pszArg = argv[cur.i];
    if (!pszArg) continue;
    if (pszArg[0] != '-') {
      d.nsargv.push_back(pszArg);
    } else {
      ReadSwitchGroup(cur);
    }
  }

  if (!d.fCgi && d.iOutMode != OUT_MBOX && d.iOutMode != OUT_JSON && gfUsageToStderr)
    ConsoleToStdout();
  if (d.nsargv.empty()) Terminate("no files to search were specified", MODULE, __LINE__);
  WarnReversedDates(d);
}
