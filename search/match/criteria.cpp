/*
 * Holds the header-name table, copies a set of criteria, and derives from the active criteria what
 * the header walk and the decoder have to do. MarkCritNeeds turns one field number into walk flags
 * through a table. MakeDecodedPatterns reads the typed text and the fRaw, fRegex, fCase and fNot
 * settings, so these must be final before it runs. Clone then compiles each expression again from
 * its text, and Scratch builds the decoding state on first use.
 */
#include "search/match/criteria.h"

#include <cstdlib>
#include <cstring>
#include <new>

const char* const apszHdr[NUM_HDR] = {
    "From: ", "Newsgroups: ", "Return-Path: ", "Path: ", "Subject: ", "Date: "};

// Plain patterns must come from malloc, as the copies in Clone do.
void FreeDeleter::operator()(char* p) const { free(p); }

namespace {

// What a criterion on each field needs of the header walk.
struct CRITNEEDS {
  int iHdr;    // header line needed, or -1
  int iHdr2;   // second header line needed (Path: with Return-Path:), or -1
  int fSplit;  // header and body must be told apart
};

// Indexed by the CRIT_ number, so the rows must keep that order.
constexpr CRITNEEDS aNeeds[NUM_CRIT] = {
    {-1, -1, 1},                     // CRIT_BODY
    {HDR_FROM, -1, 0},               // CRIT_FROM
    {-1, -1, 1},                     // CRIT_HEADER
    {HDR_NEWSGROUPS, -1, 0},         // CRIT_NEWSGROUPS
    {HDR_RETURNPATH, HDR_PATH, 0},   // CRIT_PATH
    {HDR_SUBJECT, -1, 0},            // CRIT_SUBJECT
    {-1, -1, 0},                     // CRIT_WHOLE
};

}  // namespace

Criteria::Criteria() {
  // The length includes the colon and blank: "From: " gives 6.
  for (int i = 0; i < NUM_HDR; ++i) acbHdr[i] = static_cast<int32_t>(strlen(apszHdr[i]));
}

// An early return frees the partial copy. The scratch and the field cache are not carried over, so
// the clone starts with its own.
std::unique_ptr<Criteria> Criteria::Clone() const {
  std::unique_ptr<Criteria> pTo(new (std::nothrow) Criteria);
  if (pTo == nullptr) return nullptr;
  for (int i = 0; i < NUM_CRIT; ++i) {
    const SRCHCRIT& c = aCrit[i];
    SRCHCRIT& d = pTo->aCrit[i];
    if (c.pPat != nullptr) {
      char* pPat = static_cast<char*>(malloc(static_cast<size_t>(c.cbPat) + 1));
      if (pPat == nullptr) return nullptr;
      // The extra byte takes the terminating NUL along, so the source buffer must hold cbPat + 1
      // bytes.
      memcpy(pPat, c.pPat.get(), static_cast<size_t>(c.cbPat) + 1);
      d.pPat.reset(pPat);
    }
    if (c.pRegex != nullptr) {
      if (c.pRegex->Text() == nullptr) return nullptr;
      d.pRegex.reset(new (std::nothrow) CompiledRegex);
      if (d.pRegex == nullptr || d.pRegex->Compile(c.pRegex->Text(), c.pRegex->Flags()) != 0)
        return nullptr;
      // Compile receives only the text and flags, so this member is carried over separately.
      d.pRegex->literal = c.pRegex->literal;
    }
    d.cbPat = c.cbPat;
    d.fRegex = c.fRegex;
    d.fCase = c.fCase;
    d.fNot = c.fNot;
    d.iRare = c.iRare;
    d.sTyped = c.sTyped;
    if (c.pDec != nullptr) {
      // Compiled again, like the stored side's expressions: one thread's
      // regexec holds a compiled expression's lock for the whole match.
      d.pDec.reset(new (std::nothrow) DecodedPattern);
      if (d.pDec == nullptr || d.pDec->Compile(c.sTyped.c_str(), c.fRegex != 0, c.fCase != 0) != 0)
        return nullptr;
    }
  }
  memcpy(pTo->acbHdr, acbHdr, sizeof acbHdr);
  memcpy(pTo->afHdrNeed, afHdrNeed, sizeof afHdrNeed);
  memcpy(pTo->afHdrShow, afHdrShow, sizeof afHdrShow);
  memcpy(pTo->szStartDate, szStartDate, sizeof szStartDate);
  memcpy(pTo->szEndDate, szEndDate, sizeof szEndDate);
  pTo->lMaxSize = lMaxSize;
  pTo->fUnused = fUnused;
  pTo->fHdrScan = fHdrScan;
  pTo->fSplit = fSplit;
  pTo->fTest = fTest;
  pTo->fRaw = fRaw;
  pTo->fDecode = fDecode;
  pTo->fDecodeParts = fDecodeParts;
  pTo->fDecodeNot = fDecodeNot;
  return pTo;
}

Criteria::DecodeScratch* Criteria::Scratch() const {
  if (pScratch == nullptr) {
    try {
      pScratch = std::make_unique<DecodeScratch>();
      pScratch->probe.Make(*this);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return pScratch.get();
}

// Old patterns and flags are cleared first, so a repeated call starts afresh. If several criteria
// are refused, *piRefused keeps the last one.
bool MakeDecodedPatterns(Criteria* pCrit, int* piRefused, char* pszErr, size_t cbErr) {
  *piRefused = -1;
  pCrit->fDecode = 0;
  pCrit->fDecodeNot = 0;
  pCrit->fDecodeParts = 0;
  for (int i = 0; i < NUM_CRIT; ++i) {
    SRCHCRIT& c = pCrit->aCrit[i];
    c.pDec.reset();
    if (pCrit->fRaw || !c.Active()) continue;
    std::unique_ptr<DecodedPattern> pDec(new (std::nothrow) DecodedPattern);
    if (pDec == nullptr) return false;
    if (pDec->Compile(c.sTyped.c_str(), c.fRegex != 0, c.fCase != 0, pszErr, cbErr) != 0) {
      *piRefused = i;
      // A refusal is no failure: pDec stays null and the criterion adds nothing to the decode
      // flags.
      continue;
    }
    c.pDec = std::move(pDec);
    pCrit->fDecode = 1;
    // Parts accumulate: active subject and body criteria together give PART_HEADER | PART_BODY.
    pCrit->fDecodeParts |= i == CRIT_WHOLE  ? MimeDecoder::PART_ALL
                           : i == CRIT_BODY ? MimeDecoder::PART_BODY
                                            : MimeDecoder::PART_HEADER;
    if (c.fNot) pCrit->fDecodeNot = 1;
  }
  return true;
}

// Flags are only set, never cleared, so calls for several criteria add up. iCrit must be 0 to
// NUM_CRIT - 1; it is not checked.
void MarkCritNeeds(Criteria* pCrit, int iCrit) {
  const CRITNEEDS& n = aNeeds[iCrit];
  if (n.iHdr >= 0) {
    pCrit->afHdrNeed[n.iHdr] = 1;
    pCrit->fHdrScan = 1;
  }
  // fHdrScan is not set here, so a row with a second header needs a first one too: CRIT_PATH marks
  // entries 2 and 3.
  if (n.iHdr2 >= 0) pCrit->afHdrNeed[n.iHdr2] = 1;
  if (n.fSplit) pCrit->fSplit = 1;
  pCrit->fTest = 1;
}
