// Field tests: the header walk over a message's text, the criteria on each
// needed header line, the whole header, the body and the whole text. A
// header line starts with an ASCII letter; other lines continue it; names are
// compared byte for byte ("From: "); the header ends at the first empty line.
// No I/O, no allocation and no process-wide state: called once per candidate
// message, with the criteria read-only, from any thread; log records go to
// the reporter the caller hands in.
#pragma once

#include <cstdint>

#include "search/match/criteria.h"
#include "search/match/testreport.h"

// What the tests found in one message: the header values the keys show, the
// date text and the header/body split. Every pointer points into the text
// handed to TestMessage (the scanner's buffer): the view is valid until the
// scanner moves to the next message.
struct MSGVIEW {
  const char* pchFromVal = nullptr;     // value of the From: line tested last
  int32_t cbFromVal = 0;                // (with its final LF)
  const char* pchGroupsVal = nullptr;   // Newsgroups: value
  int32_t cbGroupsVal = 0;
  const char* pchSubjectVal = nullptr;  // Subject: value
  int32_t cbSubjectVal = 0;
  const char* pchDateVal = nullptr;     // Date: value, read whole by the JSON listing
  int32_t cbDateVal = 0;
  int32_t cbHeader = 0;                 // header length incl. its last LF
  const char* pchBody = nullptr;        // first byte after the empty line
  char szDateText[9] = {};              // YYYYMMDD or " " (date test)
};

// 1 when the message passes every criterion of crit, else 0. A criterion
// is first tested on the stored bytes, exactly as with -R; only when the
// message failed (or passed with a negated criterion left to check) and
// crit.fDecode is set, and only when the message has something to decode,
// is it decoded once and tested again with each criterion met by the
// stored bytes or the decoded text (a negated one by neither). The lines that
// are only shown (afHdrShow without afHdrNeed) are read into *pView only for
// a message that passes; the tested ones as far as the tests went. What
// the tests log goes to rep.
int TestMessage(const Criteria& crit, char* pchText, uint32_t cbText, MSGVIEW* pView,
                TestReporter& rep = LogAtOnce());

// The reasons to decode a message as a decoding run's first test finds
// them along its header walk (NeedsDecoding's own where the walk leaves them
// in doubt): NeedsDecoding's answer, which the tests hold it to, except
// that an encoded word it would flag may stand alone for all of them.
unsigned NeedsDecodingAlongWalk(const Criteria& crit, char* pchText, uint32_t cbText);

// Tests one header value (code HDR_*), remembering it in the view.
int TestField(const Criteria& crit, int iHdr, char* pchValue, int32_t cbValue, MSGVIEW* pView,
              TestReporter& rep = LogAtOnce());
