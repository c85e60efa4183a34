// The record walk of one message-base file as a cursor: each call returns
// the next thing the walk meets, in file order: a candidate message (its
// tested bytes where they lie in the input's buffer), a report (a log
// record, a base that ends inside a passed-over rest, a read or seek error)
// or the end. Both scans are loops over it, so they meet every record fault
// at the same record with the same report; what they do with an item is
// the shared step below (TestCandidate, then DeliverSelected or ActOnReport).
// A cursor that keeps its texts (the threaded scan's) returns PIECE_FULL at
// a record boundary when the buffer has less than RECORD_ROOM left; its
// owner gives the input a fresh buffer and calls again.
// Invariant: a MESSAGE's text stays valid until the next call, or, when
// the texts are kept, until the buffer is given up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/scan/baseformat.h"
#include "search/scan/baseinput.h"
#include "search/match/criteria.h"
#include "search/match/headerwalk.h"
#include "search/scan/scanreport.h"
#include "search/scan/sink.h"
#include "search/match/testreport.h"

// Bytes that follow a record head are passed over by a seek when more than
// this many remain, and by reading them otherwise.
constexpr uint32_t SEEK_THRESHOLD = 16384;

// What one record can need of the buffer from its head on: the head, the
// tested text, a rest passed over by reading.
constexpr size_t RECORD_ROOM = V9_WRAPPER + MSG_BUF + SEEK_THRESHOLD;

// One file's scan: the criteria, where the file is read from, where its
// reports and selected messages go.
struct FileScan {
  const Criteria& crit;
  const ScanReport& report;
  BaseInput& in;
  const char* pszPath;
  int32_t cbFile;  // length of the file
  int iFileNo;
  MessageSink* pSink;
  long cSelected = 0;

  int Echo() const { return report.Echo(); }
};

// One thing the walk met.
struct WALKITEM {
  enum Kind : uint8_t { END, MESSAGE, LOG, SHORT_PASS, READ_ERROR, PASS_ERROR, PIECE_FULL };
  Kind kind = END;
  char* pchText = nullptr;     // MESSAGE: its tested bytes, in the input's buffer
  uint32_t cbGot = 0;          // MESSAGE: bytes tested; SHORT_PASS: bytes got
  int32_t cbMsg = 0;           // MESSAGE: message size
  int32_t lMsgOfs = 0;         // MESSAGE: message offset
  uint32_t ulLevel = 0;        // LOG: the record, as LogMsg takes it
  int fEcho = 0;
  const char* pszText = "";    // (valid until the next call)
  const char* pszExtra = "";
  int iLine = 0;
  uint32_t cbAsked = 0;        // SHORT_PASS: bytes asked
  int iErrno = 0;              // READ_ERROR, PASS_ERROR: the error
};

class RecordCursor {
 public:
  // Walks from the input's position (the first record of a file of
  // version iVersion). fKeepTexts: the texts stay in the buffer (PIECE_FULL
  // before it runs out).
  RecordCursor(FileScan* pScan, int iVersion, bool fKeepTexts = false);

  // The next item; valid until the next call (the cursor keeps it, so a
  // call fills only what its kind needs).
  const WALKITEM& Next();

 private:
  enum class Stage { HEAD, TEXT, PASS, DONE };
  const WALKITEM& Item(WALKITEM::Kind kind) {
    item_.kind = kind;
    return item_;
  }
  const WALKITEM& Log(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
                      int iLine);
  const WALKITEM& Error(WALKITEM::Kind kind);

  FileScan* pScan_;
  const size_t cbHead_;
  const bool fKeepTexts_;
  Stage stage_ = Stage::HEAD;
  // The record being walked.
  int64_t lPos_ = 0;       // its message offset
  int32_t cbRecord_ = 0;   // bytes after its head
  int32_t cbMsg_ = 0;      // its message size
  int fSelected_ = 0;      // still a candidate
  uint32_t cbRead_ = 0;    // bytes read of it as text
  char szNote_[64] = {};   // the text of a record the cursor formats
  WALKITEM item_;          // what Next returned last
};

// ---- the step both scans share ---------------------------------------------

// Tests a candidate's text (cbGot bytes at pchText, the byte after them
// borrowed for a NUL) against the criteria; the view gets what the tests
// found, rep what they log. True when it is selected.
bool TestCandidate(const Criteria& crit, char* pchText, uint32_t cbGot, MSGVIEW* pView,
                   TestReporter& rep);

// Counts a selected message, marks it on the progress line and hands it to
// the sink, the byte after its text borrowed for a NUL.
void DeliverSelected(FileScan* pScan, const MSGVIEW& view, char* pchText, uint32_t cbGot,
                     int32_t cbMsg, int32_t lMsgOfs);

// Acts on a report item (LOG, SHORT_PASS, READ_ERROR, PASS_ERROR); the two
// errors end the run.
void ActOnReport(FileScan* pScan, const WALKITEM& item);

// A read error in a record ends the whole run: the file can no longer be
// trusted and going on would silently lose messages.
[[noreturn]] void RecordReadError(const FileScan& scan);
