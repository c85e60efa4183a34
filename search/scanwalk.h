// The record walk of one message-base file, shared by the one-thread scan
// and the reader of the threaded one, so that both meet every record fault
// at the same record with the same report. What the walk meets goes to an
// Out: the one-thread scan acts on it at once; the threaded reader keeps it,
// in order, for the main thread to act on when it reaches that point.
// An Out has
//   void Log(uint32_t ulLevel, int fEcho, const char* pszText,
//            const char* pszExtra, int iLine);      a log record
//   void Message(char* pchText, uint32_t cbGot, int32_t cbMsg,
//                int32_t lMsgOfs);                   a candidate to test
//   void ReadError();            a read error in a record: the run ends
//   void PassOverError();        a read or seek error passing over a rest
//   void ShortPassOver(uint32_t cbAsked, size_t cbGot);  end of file there
// After ReadError or PassOverError the walk ends (an Out that acts at once
// does not return from them).
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/log.h"
#include "search/baseformat.h"
#include "search/baseinput.h"
#include "search/criteria.h"
#include "search/scan.h"
#include "search/sink.h"

namespace scanwalk {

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

// A read error inside a record ends the whole run: the file can no longer
// be trusted and going on would silently lose messages.
[[noreturn]] void RecordReadError(const FileScan& scan);

// The reports of an error or of the end of the file while passing over the
// rest of a record.
[[noreturn]] void PassOverFailed();
void ReportShortPassOver(const ScanReport& report, uint32_t cbAsked, size_t cbGot);

// Counts a selected message, marks it on the progress line of a SOUP run
// and hands it to the sink.
void ReportSelected(FileScan* pScan, const FOUNDMSG& msg);

// Passes over the cbRemain bytes left of a record: by a seek when many
// remain (within the buffer when they are there), else by reading them, so
// that a file ending inside a short rest is reported. False: the walk ends.
template <class Out>
bool PassOver(BaseInput* pIn, uint32_t cbRemain, Out* pOut) {
  if (cbRemain > SEEK_THRESHOLD) {
    if (!pIn->Skip(cbRemain)) {
      pOut->PassOverError();
      return false;
    }
    return true;
  }
  if (cbRemain == 0) return true;
  size_t cbGot = 0;
  pIn->Peek(cbRemain, &cbGot);  // one read: the threshold is below MSG_BUF
  pIn->Advance(cbGot);
  if (cbGot < cbRemain) {
    if (pIn->Error()) {
      pOut->PassOverError();
      return false;
    }
    pOut->ShortPassOver(cbRemain, cbGot);
  }
  return true;
}

// Walks the records from the stream's position (the first record) to the
// end of the file or the first record fault that ends it.
template <class Out>
void WalkRecords(FileScan& scan, int iVersion, Out* pOut) {
  const Criteria& crit = scan.crit;
  BaseInput& in = scan.in;
  const size_t cbHead = iVersion == 9 ? V9_WRAPPER : V8_LENGTH;

  while (!in.AtEnd()) {
    int fSelected = 1;
    unsigned char abHead[V9_WRAPPER];
    size_t cbGotHead = in.Read(abHead, cbHead);
    if (cbGotHead < cbHead) {
      if (in.Error()) pOut->ReadError();
      return;  // the file ends where a record head should be, or inside it
    }
    const int64_t lPos = in.Pos();

    const int32_t cbRecord =
        iVersion == 9 ? GetBaseNumber(abHead + WRAP_SIZE_OFS) : GetBaseNumber(abHead);
    int32_t cbMsg = cbRecord;
    if (cbRecord < 0) {
      pOut->Log(LOG_FILE, scan.Echo(), "Message with negative size (wrapper) caused abort of file",
                scan.pszPath, __LINE__);
      return;
    }
    if (iVersion == 9) {
      const int32_t cbUsage = GetBaseNumber(abHead + WRAP_USAGE_OFS);
      if (cbUsage < 0) {
        pOut->Log(LOG_WARN, scan.Echo(), "Message with negative usage ignored", "", __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage > cbRecord) {
        pOut->Log(LOG_WARN, scan.Echo(),
                  "Message which claims to be larger than it's wrapper ignored", "", __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage == 0 && !crit.fUnused) fSelected = 0;
      // A deleted record keeps its text: under -U its wrapper size stands
      // for the message size, so deleted messages can be found.
      if (fSelected && cbUsage != 0) cbMsg = cbUsage;
    }

    if (fSelected && static_cast<uint32_t>(cbMsg) >= MSG_BUF &&
        gLog.ulLogLevel >= LOG_PROGRESS) {
      char szText[64];
      snprintf(szText, sizeof szText, "Message length of %ld found", static_cast<long>(cbMsg));
      pOut->Log(LOG_PROGRESS, 0, szText, "", __LINE__);
    }

    uint32_t cbRemain = static_cast<uint32_t>(cbRecord);
    uint32_t cbRead = static_cast<uint32_t>(cbMsg) < MSG_BUF ? static_cast<uint32_t>(cbMsg)
                                                              : MSG_BUF;

    if (fSelected && crit.lMaxSize != 0 &&
        static_cast<uint32_t>(cbMsg) > static_cast<uint32_t>(crit.lMaxSize))
      fSelected = 0;

    if (fSelected && lPos + cbMsg > scan.cbFile) {
      pOut->Log(LOG_FILE, scan.Echo(), "Message which exceeds file length caused abort of file",
                scan.pszPath, __LINE__);
      return;
    }

    if (!fSelected) {
      cbRead = 0;
    } else {
      size_t cbGot = 0;
      char* pchText = in.Peek(cbRead, &cbGot);
      if (cbGot < cbRead) {
        if (in.Error()) {
          pOut->ReadError();
          return;
        }
        pOut->Log(LOG_FILE, scan.Echo(), "Unexpected EOF caused abort of file", scan.pszPath,
                  __LINE__);
        return;
      }
      in.Advance(cbRead);
      pOut->Message(pchText, static_cast<uint32_t>(cbGot), cbMsg, static_cast<int32_t>(lPos));
    }

    if (!PassOver(&in, cbRemain - cbRead, pOut)) return;
  }
}

}  // namespace scanwalk
