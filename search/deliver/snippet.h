// The snippet of a JSON listing's row: about SNIPPET_CHARS characters on
// one line around the first hit of the run's first body or whole-message
// criterion that is not negated (BODY before WHOLE). The hit is looked for
// in the text a reader sees (the decoded text, for a message with
// something to decode, unless the run matches the stored bytes only), then
// in the stored bytes; blanks and line breaks become single spaces, and the
// window starts and ends at a character boundary, at a word's edge where
// one is near. A pattern starting with '*' (every text) gives the text's
// start. The maker allocates its decoder and regular expressions once, on
// first need; the snippet it gives lives in its own buffer until the next
// call.
#pragma once

#include <regex.h>

#include <cstdint>
#include <memory>
#include <string>

#include "search/decode/decode.h"
#include "search/decode/dmatch.h"
#include "search/match/criteria.h"

constexpr int32_t SNIPPET_CHARS = 120;
constexpr int32_t SNIPPET_BEFORE = 40;  // characters kept before the hit
constexpr int32_t SNIPPET_BYTES_MAX = 4 * SNIPPET_CHARS;

class SnippetMaker {
 public:
  // pCrit: the run's criteria (may be null), read for the whole run.
  explicit SnippetMaker(const Criteria* pCrit);
  ~SnippetMaker();
  SnippetMaker(const SnippetMaker&) = delete;
  SnippetMaker& operator=(const SnippetMaker&) = delete;

  // The run has a criterion to take a snippet from: the listing has the key.
  bool Active() const { return pCrit_ != nullptr; }

  // The snippet of a message (its tested text, pchText, cbText bytes):
  // true with its bytes (no NUL after them; not always valid UTF-8 when
  // taken from stored bytes), false when no hit is found.
  bool Make(const char* pchText, int32_t cbText, const char** ppch, int32_t* pcb);

 private:
  bool FindStored(const char* pch, int32_t cb, int32_t* piHit, int32_t* pcbHit);
  bool FindDecoded(const char* pch, int32_t cb, int32_t* piHit, int32_t* pcbHit);
  bool FindRegex(bool fUtf8, const char* pch, int32_t cb, int32_t* piHit, int32_t* pcbHit);
  void Cut(const char* pch, int32_t cb, int32_t iHit, int32_t cbHit);

  const SRCHCRIT* pCrit_ = nullptr;  // the criterion, or null
  bool fDecode_ = false;             // look in the decoded text first
  bool fWhole_ = false;              // the whole message, not the body
  std::unique_ptr<MimeDecoder> pDec_;
  std::unique_ptr<FoldBuffer> pFold_;
  std::string sFoldedPat_;
  // The expression compiled for positions (the criteria's have none), in
  // the C locale for stored bytes and in C.UTF-8 for decoded text; state
  // 0 not tried, 1 compiled, -1 refused.
  regex_t reBytes_{}, reUtf8_{};
  int iBytes_ = 0, iUtf8_ = 0;
  char achOut_[SNIPPET_BYTES_MAX + 8];
  int32_t cbOut_ = 0;
};
