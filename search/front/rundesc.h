// The run description: what the switches (and, for a web search, the posted
// form) ask of one run. The CGI front end starts it, the switch reader
// fills it and hands it to main, and from then on it is read-only: the run
// driver, the scanner and the writers take what they use as parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "search/match/criteria.h"

constexpr int OUT_SOUP = 0;
constexpr int OUT_HTML = 3;
constexpr int OUT_MBOX = 4;  // -Om: the messages themselves, as one mbox
constexpr int OUT_JSON = 5;  // -Oj: the JSON listing, one object a line

struct RunDesc {
  Criteria crit;             // what a message must meet
  int iOutMode = OUT_SOUP;   // OUT_SOUP, OUT_HTML, OUT_MBOX or OUT_JSON
  int fQuiet = 0;            // -Q, -Oh, -Om, -Oj, CGI: no progress or echoes
  int fHexOfs = 0;           // -X: print the offset of each selected message
  int fCgi = 0;              // running as a CGI program
  std::vector<char*> nsargv; // file arguments, in order
  long cRegexAtoms = 0;      // atoms of the expressions compiled so far
};

// The usage text, exactly as printed; and the lines that follow it where
// the whole help is asked for (--help, -?, no arguments): -Om, the
// settings, the exit codes.
extern const char szUsage[];
extern const char szUsageMore[];

// Exit code of a run from a shell in which none of the files named could
// be opened (sysexits' EX_NOINPUT: no errno a directory search gives, no
// code of the expression compiler).
constexpr int EXIT_NO_INPUT = 66;

// Reads the argument vector into the description the front end started
// (fCgi and the mode of a web search). Prints the usage text and exits 1
// when not CGI and argc < 2, and exits 0 after it when --help or -? is one
// of the arguments; from a shell, a command line that asks for an mbox
// sends every echo (and the usage text) to standard error; stops through
// Terminate on illegal usage or when no file is named; through
// TerminateWithCode for a bad expression.
void ReadSwitches(int argc, char** argv, RunDesc* pDesc);
