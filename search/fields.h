// Field tests: the header walk over a message's text, the criteria on each
// needed header line, the whole header, the body and the whole text. A
// header line starts with an ASCII letter; other lines continue it; names are
// compared byte for byte ("From: "); the header ends at the first empty line.
// No I/O and no allocation: called once per candidate message.
#pragma once

#include <cstdint>

struct FieldState {
  const char* pchFromVal = nullptr;    // value of the From: line tested last
  int32_t cbFromVal = 0;               // (with its final LF)
  const char* pchGroupsVal = nullptr;  // Newsgroups: value
  int32_t cbGroupsVal = 0;
  const char* pchSubjectVal = nullptr;  // Subject: value
  int32_t cbSubjectVal = 0;
  int32_t cbHeader = 0;           // header length incl. its last LF
  const char* pchBody = nullptr;  // first byte after the empty line
  char szDateText[9] = {};        // YYYYMMDD or " " (date test)
  // Plain search: which pattern byte each criterion looks for first. Any
  // byte finds the same matches; the rarest one finds them fastest. Chosen
  // once per pattern (pattern address and length, as cached here).
  const char* apchRarePat[7] = {};  // pattern of each criterion seen last
  int32_t acbRarePat[7] = {};       // its length
  int32_t aiRare[7] = {};           // index of its rarest byte
};
extern FieldState gField;

void ResetFields();

// 1 when the message passes every criterion, else 0.
int TestMessage(char* pchText, uint32_t cbText);

// Tests one header value (code HDR_*), remembering it for the keys.
int TestField(int iHdr, char* pchValue, int32_t cbValue);

// 1 when the text meets criterion iCrit (or the criterion is not set).
int MatchCrit(int iCrit, char* pchText, int32_t cbText);

// Plain-text search of criterion iCrit, after negation.
int FindPlain(int iCrit, const char* pchText, int32_t cbText);
