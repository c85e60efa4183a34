// Criterion matching: plain-text search (exact or ASCII case-folded, with
// negation) and POSIX regular expressions, and the building of a criterion
// from a switch's pattern. A built criterion is read-only while texts are
// tested: the rare byte of a plain pattern and the literal prefilter of an
// expression are worked out when it is built, so any number of threads may
// test texts against it at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/match/criteria.h"
#include "search/match/testreport.h"

// 1 when the text meets the criterion (or the criterion is not set). A
// failed regexec is reported to rep.
int MatchCrit(const SRCHCRIT& crit, char* pchText, int32_t cbText,
              TestReporter& rep = LogAtOnce());

// Plain-text search of a criterion, after negation.
int FindPlain(const SRCHCRIT& crit, const char* pchText, int32_t cbText);

// The first place in [pchText, pchEnd) where the cbPat bytes at pchPat
// stand, exactly or with ASCII case folded (fFold: pchPat upper-cased), or
// null; found by memchr of pattern byte k (its rarest) and a compare at
// each hit. REQUIRES: 1 <= cbPat; 0 <= k < cbPat.
const char* FindLiteral(const char* pchText, const char* pchEnd, const char* pchPat,
                        int32_t cbPat, int32_t k, bool fFold);

// The pattern byte to look for first: the rarest one in mail and news
// text, counting both cases of a letter when fFold. REQUIRES: 1 <= cbPat.
int32_t RarestByte(const char* pchPat, int32_t cbPat, bool fFold);

constexpr int CRIT_NOMEM = -1;  // MakeCriterion: out of memory

// Builds *pCrit from a pattern with its prefixes read: a plain pattern is
// copied (upper-cased when fCase = 0) and its rarest byte chosen; an
// expression is compiled (extended, newline-aware, no sub-matches, REG_ICASE
// when fCase = 0) and its literal prefilter worked out. Returns 0, the
// compiler's error code (its message in pszErr, cbErr bytes, when given),
// or CRIT_NOMEM; a refused criterion is left inactive.
int MakeCriterion(const char* pszPat, int fRegex, int fCase, int fNot, SRCHCRIT* pCrit,
                  char* pszErr = nullptr, size_t cbErr = 0);
