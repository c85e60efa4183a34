// Option state of the search program and the reading of its switches.
// Invariant: a criterion is active when pPat (plain text, upper-cased when
// fCase = 0) or pRegex (fRegex = 1) is set; never both, and fNot is never set
// together with fRegex. The state is filled once before any file is opened;
// only the run driver's forced flags change it afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "search/regex.h"

// Criteria, in the order of the switch letters B F H N P S W.
constexpr int CRIT_BODY = 0;
constexpr int CRIT_FROM = 1;
constexpr int CRIT_HEADER = 2;
constexpr int CRIT_NEWSGROUPS = 3;
constexpr int CRIT_PATH = 4;
constexpr int CRIT_SUBJECT = 5;
constexpr int CRIT_WHOLE = 6;
constexpr int NUM_CRIT = 7;

// Header lines the header walk looks for, in this order.
constexpr int HDR_FROM = 0;
constexpr int HDR_NEWSGROUPS = 1;
constexpr int HDR_RETURNPATH = 2;
constexpr int HDR_PATH = 3;
constexpr int HDR_SUBJECT = 4;
constexpr int HDR_DATE = 5;
constexpr int NUM_HDR = 6;

constexpr int OUT_SOUP = 0;
constexpr int OUT_HTML = 3;
constexpr int OUT_MBOX = 4;  // -Om: the messages themselves, as one mbox

struct FreeDeleter {
  void operator()(char* p) const;
};

struct SRCHCRIT {
  std::unique_ptr<char, FreeDeleter> pPat;  // plain pattern text, or null
  std::unique_ptr<CompiledRegex> pRegex;    // compiled expression (fRegex = 1)
  int32_t cbPat = 0;    // length of the plain pattern text
  int32_t fRegex = 0;   // 1: ':' prefix, pRegex holds the expression
  int32_t fCase = 1;    // 0: '\' prefix, plain text stored upper-cased
  int32_t fNot = 0;     // 1: '!' prefix, plain criterion passes when absent
  int32_t iRare = 0;    // the plain pattern's byte looked for first (its rarest)
  bool Active() const { return pPat != nullptr || pRegex != nullptr; }
};

extern const char* const apszHdr[NUM_HDR];  // "From: " ... "Date: "

struct OptionState {
  SRCHCRIT aCrit[NUM_CRIT];      // one criterion per searchable field
  int32_t acbHdr[NUM_HDR] = {};  // lengths of apszHdr
  int32_t afHdrNeed[NUM_HDR] = {};  // header lines the walk must find and test
  int32_t afHdrShow[NUM_HDR] = {};  // header lines read for the listing when
                                    // present; their absence disqualifies not
  char szStartDate[9] = {};      // YYYYMMDD or empty: no start limit
  char szEndDate[9] = {};        // YYYYMMDD or empty: no end limit
  int32_t lMaxSize = 0;          // -G: larger messages fail; 0 = no limit
  int iOutMode = OUT_SOUP;       // OUT_SOUP, OUT_HTML or OUT_MBOX
  int fQuiet = 0;                // -Q, -Oh, -Om, CGI: no progress or echoes
  int fUnused = 0;               // -U: scan deleted (usage 0) records too
  int fHexOfs = 0;               // -X: print the offset of each selected message
  int fCgi = 0;                  // running as a CGI program
  int fHdrScan = 0;              // header lines must be walked
  int fSplit = 0;                // header and body must be told apart (-B, -H)
  int fTest = 0;                 // field tests on
  std::vector<char*> nsargv;     // file arguments, in order
  long cRegexAtoms = 0;          // atoms of the expressions compiled so far
};
extern OptionState gOpt;

// Back to the initial values (tests). ReadSwitches itself clears only the
// criteria, afHdrNeed, afHdrShow and nsargv: fCgi and the HTML mode that the CGI front
// end set before it must survive.
void ResetOptions();

// The usage text, exactly as printed; and the lines that follow it where
// the whole help is asked for (--help, -?, no arguments): -Om, the
// settings, the exit codes.
extern const char szUsage[];
extern const char szUsageMore[];

// Exit code of a run from a shell in which none of the files named could
// be opened (sysexits' EX_NOINPUT: no errno a directory search gives, no
// code of the expression compiler).
constexpr int EXIT_NO_INPUT = 66;

// Reads the argument vector into gOpt. Prints the usage text and exits 1
// when not CGI and argc < 2, and exits 0 after it when --help or -? is one
// of the arguments; from a shell, a command line that asks for an mbox
// sends every echo (and the usage text) to standard error; stops through Terminate on illegal usage or
// when no file is named; through TerminateWithCode for a bad expression.
void ReadSwitches(int argc, char** argv);

// Sets the header lines and flags a criterion on field iCrit needs (what
// its switch sets besides the criterion itself).
void MarkCritNeeds(OptionState* pOpt, int iCrit);

// The HTML page head (from <html> to <pre>), and its printing on standard
// output.
extern const char szHtmlHead[];
void PrintHtmlHead();
