// The piece test: before any message of a piece is walked, each candidate's
// text is searched for a literal that every selected message must hold, in
// one tight pass over the piece's texts; a text without it (and without
// anything the decoder would look at) cannot be selected, so it is neither
// walked nor tested. The record walk has already judged every record
// boundary and fault, so what it reports is unchanged.
// Invariant: MayPass is false only for a text the message tests would
// reject without a log record: the literal is that of a positive plain or
// expression criterion on the whole message, the header or the body (each
// a part of the text tested), and no criterion tested before it can write
// a record at the run's log level. With decoded matching on, a text also
// passes when its header (up to the first LF pair, or all of a text
// without one) holds a byte of 0x80 or more, "=?" or "content-t" in any
// case: a superset of what NeedsDecoding (search/decode/needs.cpp, called
// without the 8-bit body test) flags, as it reads the header only and
// ends it no later, so a message it would decode is always tested. A
// change there must keep to these triggers and that header, or widen them
// in the header pass (search/scan/headerpass.*). With a plain body or
// whole-message pattern (fSources) a text with a trigger passes only when
// it holds the pattern's blank-free ASCII run or something
// MayDecodeNewAscii (needs.cpp) finds: that function's promise about the
// decoder is what this rests on (and all it finds is a trigger too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "search/match/criteria.h"
#include "search/match/testreport.h"

struct PieceFinder {
  bool fOn = false;         // the criteria allow the piece test
  // The literal (upper-cased when fFold), a copy of its own: a worker may
  // still read it while exit() frees the run's criteria.
  std::string sLit;
  bool fFold = false;       // ASCII case folded
  bool fTriggers = false;   // also the decoder's triggers
  // With decoded matching and a plain positive body or whole-message
  // pattern, the literal is the pattern's ASCII run without blanks
  // (PartProbe::AsciiRun), and in place of the triggers a text passes when
  // its decoded text may hold ASCII its bytes do not (MayDecodeNewAscii):
  // without either, neither its bytes nor its decoded text hold the
  // pattern. Most mail names a charset, and the triggers let it all through.
  bool fSources = false;
  int32_t k1 = 0;           // the literal's byte looked for first (its rarest)
  // The chosen criterion is tested after the header walk and the date
  // parser's notes are logged: a text without a find still has its Date:
  // lines parsed (WalkDates), so the log holds the same notes.
  bool fDateWalk = false;
};

// The piece test the criteria allow (fOn false when none). Reads the log level, which decides what a test may log.
PieceFinder MakePieceFinder(const Criteria& crit);

// True when the text may pass the tests: it holds the literal or, with
// fTriggers, something the decoder would look at. When false, *piDate (if
// given) is where the date walk of LogAsTested may start: past the header
// bytes the trigger pass has read already, when it looked for the Date:
// line too. REQUIRES: finder.fOn.
bool MayPass(const PieceFinder& finder, const char* pch, size_t cb, size_t* piDate = nullptr);

// The date tests the header walk makes of a text when nothing but the date
// is looked for: each line that begins with "Date: " before the header
// ends, its value up to the next line that begins with a letter, tested
// (its notes written to rep) until one passes. The text needs no NUL after
// it: its end stands for one. iStart: a line start with no Date: line
// before it that the walk would reach (0, or where MayPass says).
void WalkDates(const Criteria& crit, char* pchText, size_t cb, TestReporter& rep,
               size_t iStart = 0);

// What the tests of a text without a find would have logged: with
// fDateWalk, the date notes of WalkDates when the whole-message criterion
// lets the walk run.
void LogAsTested(const PieceFinder& finder, const Criteria& crit, char* pchText, size_t cb,
                 TestReporter& rep, size_t iDate = 0);
