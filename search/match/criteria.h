// The criteria of one run: what a message must meet to be selected. Filled
// by the switch reader, then read-only while messages are tested; a worker
// thread tests with a Clone of its own.
// Invariant: a criterion is active when pPat (plain text, upper-cased when
// fCase = 0) or pRegex (fRegex = 1) is set; never both, and fNot is never
// set together with fRegex. pDec, the same pattern for the decoded text, is
// set only on an active criterion, and only when the run matches decoded
// text (not -R); then fDecode is set.
#pragma once

#include <cstdint>
#include <memory>

#include <string>

#include "search/decode/dmatch.h"
#include "search/match/partprobe.h"
#include "search/match/regex.h"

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
  std::string sTyped;   // the pattern as typed (UTF-8), for the decoded text
  std::unique_ptr<DecodedPattern> pDec;  // the pattern on the decoded text, or null
  bool Active() const { return pPat != nullptr || pRegex != nullptr; }
};

extern const char* const apszHdr[NUM_HDR];  // "From: " ... "Date: "

struct Criteria {
  SRCHCRIT aCrit[NUM_CRIT];         // one criterion per searchable field
  int32_t acbHdr[NUM_HDR] = {};     // lengths of apszHdr
  int32_t afHdrNeed[NUM_HDR] = {};  // header lines the walk must find and test
  int32_t afHdrShow[NUM_HDR] = {};  // header lines read for the listing when
                                    // present; their absence disqualifies not
  char szStartDate[9] = {};         // YYYYMMDD or empty: no start limit
  char szEndDate[9] = {};           // YYYYMMDD or empty: no end limit
  int32_t lMaxSize = 0;             // -G: larger messages fail; 0 = no limit
  int fUnused = 0;                  // -U: deleted (usage 0) records are candidates
  int fHdrScan = 0;                 // header lines must be walked
  int fSplit = 0;                   // header and body must be told apart (-B, -H)
  int fTest = 0;                    // field tests on
  int fRaw = 0;                     // -R: the stored bytes only
  int fDecode = 0;                  // some criterion matches decoded text too
  int fDecodeNot = 0;               // of them, a negated one
  unsigned fDecodeParts = 0;        // MimeDecoder::Parts those criteria read

  // One thread's decoder and fold buffer, made the first time a message of
  // this thread needs decoding and reused for every later one; each clone
  // has its own, so this is the only part of the criteria a test writes.
  struct DecodeScratch {
    MimeDecoder dec;
    FoldBuffer fold;
    PartProbe probe;  // made from these criteria with the scratch
  };
  mutable std::unique_ptr<DecodeScratch> pScratch;
  // The Content-Type and Content-Transfer-Encoding lines the decoding
  // check met lately: like the scratch, each clone has its own, and it is
  // the other part of the criteria a test writes.
  mutable NeedsFieldCache needsCache;
  // The scratch, made when missing; null when there is no memory for it.
  DecodeScratch* Scratch() const;

  Criteria();
  Criteria(Criteria&&) = default;
  Criteria& operator=(Criteria&&) = default;

  // A copy with expressions compiled again of its own: glibc's regexec is
  // safe on one expression from several threads, but it holds the
  // expression's lock for the whole match. Null when out of memory.
  std::unique_ptr<Criteria> Clone() const;
};

// Sets the header lines and flags a criterion on field iCrit needs (what
// its switch sets besides the criterion itself).
void MarkCritNeeds(Criteria* pCrit, int iCrit);

// Compiles, unless fRaw is set, the decoded-text pattern of every active
// criterion from its typed text, and sets fDecode when there is one. A
// pattern the decoded side refuses (an expression glibc cannot compile in
// UTF-8, such as a range whose ends are not ASCII) leaves that criterion on
// the stored bytes only: its field number goes into *piRefused (else -1),
// the compiler's message into pszErr. Returns false when out of memory.
bool MakeDecodedPatterns(Criteria* pCrit, int* piRefused, char* pszErr, size_t cbErr);
