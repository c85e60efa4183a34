/*
 * Walks the records of a message base as a state machine and carries out what the walk meets. Next
 * goes round HEAD, TEXT and PASS for each record: it reads the sizes, hands out the text if the
 * record is still a candidate, then moves over what was not read. The stage is stored in the
 * cursor before an item is returned, so the following call resumes at the right step. The free
 * functions below test, deliver or report an item, and can run later than the walk that produced
 * it.
 */
#include "search/scan/recordcursor.h"

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "common/log.h"
#include "common/stop.h"
#include "search/match/heldnul.h"
#include "search/module.h"

RecordCursor::RecordCursor(FileScan* pScan, int iVersion, bool fKeepTexts)
    : pScan_(pScan), cbHead_(iVersion == 9 ? V9_WRAPPER : V8_LENGTH), fKeepTexts_(fKeepTexts) {}

// Only the pointers are kept, so a text formatted for a record has to outlive this call; that is
// why szNote_ is a member and not a local of Next.
const WALKITEM& RecordCursor::Log(uint32_t ulLevel, int fEcho, const char* pszText,
                                  const char* pszExtra, int iLine) {
  item_.ulLevel = ulLevel;
  item_.fEcho = fEcho;
  item_.pszText = pszText;
  item_.pszExtra = pszExtra;
  item_.iLine = iLine;
  return Item(WALKITEM::LOG);
}

const WALKITEM& RecordCursor::Error(WALKITEM::Kind kind) {
  // Taken at once, because later calls may change errno before the item is acted on; ActOnReport
  // puts it back for perror.
  item_.iErrno = errno;
  stage_ = Stage::DONE;
  return Item(kind);
}

const WALKITEM& RecordCursor::Next() {
  BaseInput& in = pScan_->in;
  const FileScan& scan = *pScan_;
  for (;;) {
    switch (stage_) {
      case Stage::DONE:
        return Item(WALKITEM::END);

      case Stage::HEAD: {
        if (in.AtEnd()) {
          stage_ = Stage::DONE;
          continue;
        }
        // Asked before the head is read and with the stage left at HEAD, so the call after the
        // buffer change starts on this same record and nothing of it is split between two buffers.
        if (fKeepTexts_ && in.Room() < RECORD_ROOM) return Item(WALKITEM::PIECE_FULL);
        unsigned char abHead[V9_WRAPPER];
        const size_t cbGotHead = in.Read(abHead, cbHead_);
        if (cbGotHead < cbHead_) {
          // The file ends where a record head should be, or inside it.
          if (in.Error()) return Error(WALKITEM::READ_ERROR);
          stage_ = Stage::DONE;
          continue;
        }
        // The position after the head, so message offsets point at the text and not at the wrapper
        // or length before it.
        lPos_ = in.Pos();
        cbRecord_ = cbHead_ == V9_WRAPPER ? GetBaseNumber(abHead + WRAP_SIZE_OFS)
                                          : GetBaseNumber(abHead);
        cbMsg_ = cbRecord_;
        fSelected_ = 1;
        stage_ = Stage::TEXT;
        // Without a usable size the next record cannot be found, so the walk ends. The usage
        // faults below only drop the message: the wrapper size still leads to the next record.
        if (cbRecord_ < 0) {
          stage_ = Stage::DONE;
          return Log(LOG_FILE, scan.Echo(), "Message with negative size (wrapper) caused abort of file",
                     scan.pszPath, __LINE__);
        }
        if (cbHead_ == V9_WRAPPER) {
          const int32_t cbUsage = GetBaseNumber(abHead + WRAP_USAGE_OFS);
          if (cbUsage < 0) {
            fSelected_ = 0;
            return Log(LOG_WARN, scan.Echo(), "Message with negative usage ignored", "", __LINE__);
          }
          if (cbUsage > cbRecord_) {
            fSelected_ = 0;
            return Log(LOG_WARN, scan.Echo(),
                       "Message which claims to be larger than it's wrapper ignored", "", __LINE__);
          }
          if (cbUsage == 0 && !scan.crit.fUnused) fSelected_ = 0;
          // A deleted record keeps its text: under -U its wrapper size
          // stands for the message size, so deleted messages can be found.
          if (fSelected_ && cbUsage != 0) cbMsg_ = cbUsage;
        }
        // The stage is already TEXT, so this note comes out first and the message itself on the
        // next call.
        if (fSelected_ && static_cast<uint32_t>(cbMsg_) >= MSG_BUF &&
            gLog.ulLogLevel >= LOG_PROGRESS) {
          snprintf(szNote_, sizeof szNote_, "Message length of %ld found",
                   static_cast<long>(cbMsg_));
          return Log(LOG_PROGRESS, 0, szNote_, "", __LINE__);
        }
        continue;
      }

      case Stage::TEXT: {
        stage_ = Stage::PASS;
        cbRead_ = static_cast<uint32_t>(cbMsg_) < MSG_BUF ? static_cast<uint32_t>(cbMsg_) : MSG_BUF;
        // Tested before the file-length check, so a message over the size limit is dropped without
        // ending the walk there, even if its size runs past the end of the file.
        if (fSelected_ && scan.crit.lMaxSize != 0 &&
            static_cast<uint32_t>(cbMsg_) > static_cast<uint32_t>(scan.crit.lMaxSize))
          fSelected_ = 0;
        if (fSelected_ && lPos_ + cbMsg_ > scan.cbFile) {
          stage_ = Stage::DONE;
          return Log(LOG_FILE, scan.Echo(), "Message which exceeds file length caused abort of file",
                     scan.pszPath, __LINE__);
        }
        if (!fSelected_) {
          // With nothing read as text, PASS moves over the whole record.
          cbRead_ = 0;
          continue;
        }
        size_t cbGot = 0;
        char* pchText = in.Peek(cbRead_, &cbGot);
        if (cbGot < cbRead_) {
          if (in.Error()) return Error(WALKITEM::READ_ERROR);
          stage_ = Stage::DONE;
          return Log(LOG_FILE, scan.Echo(), "Unexpected EOF caused abort of file", scan.pszPath,
                     __LINE__);
        }
        // Moves past the text before it is handed out; the bytes stay where they are in the
        // buffer, and PASS then starts right behind them.
        in.Advance(cbRead_);
        assert(cbGot == cbRead_ && cbRead_ <= MSG_BUF);
        item_.pchText = pchText;
        item_.cbGot = static_cast<uint32_t>(cbGot);
        item_.cbMsg = cbMsg_;
        item_.lMsgOfs = static_cast<int32_t>(lPos_);
        return Item(WALKITEM::MESSAGE);
      }

      case Stage::PASS: {
        // The rest of the record: by a seek when much remains (within the
        // buffer when it is there), else by reading it, so that a file
        // ending inside a short rest is reported.
        stage_ = Stage::HEAD;
        // Cannot wrap, as cbRead_ is at most cbMsg_, which is at most cbRecord_. A wrapper of 1000
        // bytes with a usage of 600 leaves 400 to read over; a dropped record of 50000 leaves all
        // 50000, which is above 16384 and so is skipped by a seek.
        const uint32_t cbRemain = static_cast<uint32_t>(cbRecord_) - cbRead_;
        if (cbRemain > SEEK_THRESHOLD) {
          if (!in.Skip(cbRemain)) return Error(WALKITEM::PASS_ERROR);
          continue;
        }
        if (cbRemain == 0) continue;
        size_t cbGot = 0;
        in.Peek(cbRemain, &cbGot);  // one read: the threshold is below MSG_BUF
        in.Advance(cbGot);
        if (cbGot < cbRemain) {
          if (in.Error()) return Error(WALKITEM::PASS_ERROR);
          item_.cbAsked = cbRemain;
          item_.cbGot = static_cast<uint32_t>(cbGot);
          return Item(WALKITEM::SHORT_PASS);
        }
        continue;
      }
    }
  }
}

bool TestCandidate(const Criteria& crit, char* pchText, uint32_t cbGot, MSGVIEW* pView,
                   TestReporter& rep) {
  // Without tests each candidate is selected and the view stays as the caller passed it.
  if (!crit.fTest) return true;
  HeldNul nul(pchText + cbGot);  // the byte after the text is the next record's
  return TestMessage(crit, pchText, cbGot, pView, rep) != 0;
}

void DeliverSelected(FileScan* pScan, const MSGVIEW& view, char* pchText, uint32_t cbGot,
                     int32_t cbMsg, int32_t lMsgOfs) {
  // Lives until the function returns, so the NUL is in place for the whole of the sink's call. The
  // byte at pchText[cbGot] must therefore be writable, also for a text that ends at the end of the
  // buffer.
  HeldNul nul(pchText + cbGot);
  pScan->cSelected++;
  pScan->report.Selected(lMsgOfs);
  pScan->pSink->Take(FOUNDMSG{&view, pchText, cbGot, cbMsg, lMsgOfs, pScan->iFileNo});
}

void RecordReadError(const FileScan& scan) {
  // Relies on errno still being that of the failed read, so perror comes before the log call,
  // which could change it.
  if (!scan.report.Quiet()) perror("Error reading from input file");
  LogMsg(LOG_FATAL, scan.Echo(), "Error reading from input file ", scan.pszPath, MODULE, __LINE__);
  Terminate("bad input file", MODULE, __LINE__);
}

void ActOnReport(FileScan* pScan, const WALKITEM& item) {
  switch (item.kind) {
    case WALKITEM::LOG:
      LogMsg(item.ulLevel, item.fEcho, item.pszText, item.pszExtra, MODULE, item.iLine);
      break;
    case WALKITEM::SHORT_PASS:
      // End of file is no system error: perror would append "Success".
      fputs("Abnormal end of input file in unselected message\n", stderr);
      fprintf(pScan->report.ReportStream(), "Requested: %ld, Actual: %ld\n",
              static_cast<long>(item.cbAsked), static_cast<long>(item.cbGot));
      break;
    case WALKITEM::READ_ERROR:
      // In the threaded scan the item is replayed some time after the failure, when errno may hold
      // something else. RecordReadError does not return, so control never runs on into the next
      // case.
      errno = item.iErrno;
      RecordReadError(*pScan);
    case WALKITEM::PASS_ERROR:
      errno = item.iErrno;
      perror("Error reading from input file in unselected message");
      StopExit(3);
    default:
      break;
  }
}
