#include "search/scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "search/baseformat.h"
#include "search/baseinput.h"
#include "search/fields.h"
#include "search/heldnul.h"
#include "search/module.h"

namespace {


bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The four bytes after a version-8 length start the first header line:
// 'Path', 'From', '>Fro', 'X-Ne', 'To: ', 'Re: ' all pass.
bool LooksLikeHeaderStart(const unsigned char* pb) {
  return (IsAsciiLetter(pb[0]) || pb[0] == '>') && (IsAsciiLetter(pb[1]) || pb[1] == '-') &&
         (IsAsciiLetter(pb[2]) || pb[2] == ':') && (IsAsciiLetter(pb[3]) || pb[3] == ' ');
}

// One file's scan: the options, where the file is read from, and where
// selected messages go.
struct FileScan {
  const OptionState& opt;
  BaseInput& in;
  const char* pszPath;
  int32_t cbFile;  // length of the file
  int iFileNo;
  MessageSink* pSink;
  long cSelected = 0;

  int Echo() const { return !opt.fQuiet; }
};

// A read error inside a record ends the whole run: the file can no longer
// be trusted and going on would silently lose messages.
[[noreturn]] void RecordReadError(const FileScan& scan) {
  if (!scan.opt.fQuiet) perror("Error reading from input file");
  LogMsg(LOG_FATAL, scan.Echo(), "Error reading from input file ", scan.pszPath, MODULE, __LINE__);
  Terminate("bad input file", MODULE, __LINE__);
}

// Recognises the layout from the first 20 bytes. Returns 8 or 9 with the
// stream at the first record, or 0 when the file is passed over.
int RecogniseVersion(const FileScan& scan) {
  unsigned char abHead[V9_HEADER];
  size_t cbGot = scan.in.Read(abHead, sizeof abHead);
  if (cbGot < sizeof abHead) {
    if (!scan.in.Error()) return 0;  // shorter than a header: nothing to say
    if (!scan.opt.fQuiet) perror("Error reading from input file");
    LogMsg(LOG_WARN, scan.Echo(), "Error reading from input file, skipping ", scan.pszPath,
           MODULE, __LINE__);
    return 0;
  }
  if (DecodeLe32(abHead + V9_MAGIC_OFS) == V9_MAGIC && DecodeLe32(abHead + V9_ZERO_OFS) == 0)
    return 9;
  if (GetBaseNumber(abHead) <= scan.cbFile && LooksLikeHeaderStart(abHead + 4)) {
    if (!scan.in.Rewind()) RecordReadError(scan);
    return 8;
  }
  LogMsg(LOG_WARN, scan.Echo(), "Input file does not seem to be v.8 or v.9, skipping ",
         scan.pszPath, MODULE, __LINE__);
  return 0;
}

// Passes over the cbRemain bytes left of a record: by a seek when many
// remain (within the buffer when they are there), else by reading them, so
// that a file ending inside a short rest is reported.
void PassOver(BaseInput* pIn, uint32_t cbRemain) {
  if (cbRemain > SEEK_THRESHOLD) {
    if (!pIn->Skip(cbRemain)) {
      perror("Error reading from input file in unselected message");
      StopExit(3);
    }
    return;
  }
  if (cbRemain == 0) return;
  size_t cbGot = 0;
  pIn->Peek(cbRemain, &cbGot);  // one read: the threshold is below MSG_BUF
  pIn->Advance(cbGot);
  if (cbGot < cbRemain) {
    if (pIn->Error()) {
      perror("Error reading from input file in unselected message");
      StopExit(3);
    }
    // End of file is no system error: perror would append "Success".
    fputs("Abnormal end of input file in unselected message\n", stderr);
    // Standard output is the mailbox in mbox mode.
    fprintf(gOpt.iOutMode == OUT_MBOX ? stderr : stdout, "Requested: %ld, Actual: %ld\n",
            static_cast<long>(cbRemain), static_cast<long>(cbGot));
  }
}

// Counts a selected message, marks it on the progress line of a SOUP run
// and hands it to the sink.
void ReportSelected(FileScan* pScan, const FOUNDMSG& msg) {
  pScan->cSelected++;
  const OptionState& opt = pScan->opt;
  if (opt.iOutMode == OUT_SOUP && !opt.fQuiet) {
    if (opt.fHexOfs) {
      printf("0x%lX-", static_cast<unsigned long>(msg.lMsgOfs));
    } else {
      putchar('.');
      fflush(stdout);
    }
  }
  pScan->pSink->Take(msg);
}

}  // namespace

long ExtractMessages(const OptionState& opt, ScanBuffer* pBuf, int fd, const char* pszPath,
                     int iFileNo, MessageSink* pSink) {
  struct stat st {};
  if (fstat(fd, &st) != 0) st.st_size = 0;

  if (!opt.fQuiet) {
    printf("\nExtracting messages from file %s: ", pszPath);
    fflush(stdout);
  }
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    LogMsg(LOG_PROGRESS, 0, "Extracting messages from file", pszPath, MODULE, __LINE__);

  if (st.st_size >= MAX_BASE_SIZE) {
    LogMsg(LOG_FILE, !opt.fQuiet, "Message base of 2 GiB or more cannot be addressed, skipping ",
           pszPath, MODULE, __LINE__);
    return 0;
  }

  BaseInput in(pBuf->achIn, fd, st.st_size, S_ISREG(st.st_mode));
  FileScan scan{opt, in, pszPath, static_cast<int32_t>(st.st_size), iFileNo, pSink};
  const int iVersion = RecogniseVersion(scan);
  if (iVersion == 0) return 0;
  const size_t cbHead = iVersion == 9 ? V9_WRAPPER : V8_LENGTH;
  MSGVIEW view;

  while (!in.AtEnd()) {
    int fSelected = 1;
    unsigned char abHead[V9_WRAPPER];
    size_t cbGotHead = in.Read(abHead, cbHead);
    if (cbGotHead < cbHead) {
      if (in.Error()) RecordReadError(scan);
      break;  // the file ends where a record head should be, or inside it
    }
    const int64_t lPos = in.Pos();

    const int32_t cbRecord =
        iVersion == 9 ? GetBaseNumber(abHead + WRAP_SIZE_OFS) : GetBaseNumber(abHead);
    int32_t cbMsg = cbRecord;
    if (cbRecord < 0) {
      LogMsg(LOG_FILE, scan.Echo(), "Message with negative size (wrapper) caused abort of file",
             pszPath, MODULE, __LINE__);
      break;
    }
    if (iVersion == 9) {
      const int32_t cbUsage = GetBaseNumber(abHead + WRAP_USAGE_OFS);
      if (cbUsage < 0) {
        LogMsg(LOG_WARN, scan.Echo(), "Message with negative usage ignored", "", MODULE,
               __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage > cbRecord) {
        LogMsg(LOG_WARN, scan.Echo(),
               "Message which claims to be larger than it's wrapper ignored", "", MODULE,
               __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage == 0 && !opt.fUnused) fSelected = 0;
      // A deleted record keeps its text: under -U its wrapper size stands
      // for the message size, so deleted messages can be found.
      if (fSelected && cbUsage != 0) cbMsg = cbUsage;
    }

    if (fSelected && static_cast<uint32_t>(cbMsg) >= MSG_BUF &&
        gLog.ulLogLevel >= LOG_PROGRESS) {
      char szText[64];
      snprintf(szText, sizeof szText, "Message length of %ld found", static_cast<long>(cbMsg));
      LogMsg(LOG_PROGRESS, 0, szText, "", MODULE, __LINE__);
    }

    uint32_t cbRemain = static_cast<uint32_t>(cbRecord);
    uint32_t cbRead = static_cast<uint32_t>(cbMsg) < MSG_BUF ? static_cast<uint32_t>(cbMsg)
                                                              : MSG_BUF;

    if (fSelected && opt.lMaxSize != 0 &&
        static_cast<uint32_t>(cbMsg) > static_cast<uint32_t>(opt.lMaxSize))
      fSelected = 0;

    if (fSelected && lPos + cbMsg > scan.cbFile) {
      LogMsg(LOG_FILE, scan.Echo(), "Message which exceeds file length caused abort of file",
             pszPath, MODULE, __LINE__);
      break;
    }

    if (!fSelected) {
      cbRead = 0;
    } else {
      size_t cbGot = 0;
      char* pchText = in.Peek(cbRead, &cbGot);
      if (cbGot < cbRead) {
        if (in.Error()) RecordReadError(scan);
        LogMsg(LOG_FILE, scan.Echo(), "Unexpected EOF caused abort of file", pszPath, MODULE,
               __LINE__);
        break;
      }
      in.Advance(cbRead);
      HeldNul nul(pchText + cbGot);  // the byte after the text is the next record's
      const uint32_t cbText = static_cast<uint32_t>(cbGot);
      if (opt.fTest && !TestMessage(opt, pchText, cbText, &view)) fSelected = 0;
      if (fSelected) {
        ReportSelected(&scan, FOUNDMSG{&view, pchText, cbText, cbMsg,
                                       static_cast<int32_t>(lPos), iFileNo});
      }
    }

    PassOver(&in, cbRemain - cbRead);
  }
  return scan.cSelected;
}
