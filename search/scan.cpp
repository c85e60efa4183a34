#include "search/scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "search/baseinput.h"
#include "common/stop.h"
#include "search/fields.h"
#include "search/heldnul.h"
#include "search/keys.h"
#include "search/options.h"

ScanState gScan;

void ResetScan() {
  gScan.achMsg[0] = '\0';
  gScan.pchMsg = gScan.achMsg;
  gScan.iVersion = 0;
  gScan.cbFile = 0;
  gScan.cbMsg = 0;
  gScan.lMsgOfs = 0;
  gScan.cbGot = 0;
  gScan.cMsgsFound = 0;
  gScan.pfnOnSelect = nullptr;
}

namespace {

constexpr const char* MODULE = "zelk";
constexpr size_t V9_HEADER = 20;
constexpr size_t V9_WRAPPER = 12;
constexpr size_t V8_LENGTH = 4;

int32_t GetLe32(const unsigned char* pb) {
  uint32_t ul = uint32_t{pb[0]} | uint32_t{pb[1]} << 8 | uint32_t{pb[2]} << 16 |
                uint32_t{pb[3]} << 24;
  return static_cast<int32_t>(ul);
}

bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The four bytes after a version-8 length start the first header line:
// 'Path', 'From', '>Fro', 'X-Ne', 'To: ', 'Re: ' all pass.
bool LooksLikeHeaderStart(const unsigned char* pb) {
  return (IsAsciiLetter(pb[0]) || pb[0] == '>') && (IsAsciiLetter(pb[1]) || pb[1] == '-') &&
         (IsAsciiLetter(pb[2]) || pb[2] == ':') && (IsAsciiLetter(pb[3]) || pb[3] == ' ');
}

int Echo() { return !gOpt.fQuiet; }

void HandOn(void (*pfnAddKey)()) {
  if (gScan.pfnOnSelect)
    gScan.pfnOnSelect();
  else
    pfnAddKey();
}

// A read error inside a record ends the whole run: the file can no longer
// be trusted and going on would silently lose messages.
[[noreturn]] void RecordReadError(const char* pszPath) {
  if (!gOpt.fQuiet) perror("Error reading from input file");
  LogMsg(LOG_FATAL, Echo(), "Error reading from input file ", pszPath, MODULE, __LINE__);
  Terminate("bad input file", MODULE, __LINE__);
}

// Recognises the layout from the first 20 bytes. Returns 8 or 9 with the
// stream at the first record, or 0 when the file is passed over.
int RecogniseVersion(BaseInput* pIn, const char* pszPath) {
  unsigned char abHead[V9_HEADER];
  size_t cbGot = pIn->Read(abHead, sizeof abHead);
  if (cbGot < sizeof abHead) {
    if (!pIn->Error()) return 0;  // shorter than a header: nothing to say
    if (!gOpt.fQuiet) perror("Error reading from input file");
    LogMsg(LOG_WARN, Echo(), "Error reading from input file, skipping ", pszPath, MODULE,
           __LINE__);
    return 0;
  }
  if (GetLe32(abHead + 4) == 8 && GetLe32(abHead + 8) == 0) return 9;
  if (GetLe32(abHead) <= gScan.cbFile && LooksLikeHeaderStart(abHead + 4)) {
    if (!pIn->Rewind()) RecordReadError(pszPath);
    return 8;
  }
  LogMsg(LOG_WARN, Echo(), "Input file does not seem to be v.8 or v.9, skipping ", pszPath,
         MODULE, __LINE__);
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

// Counts a selected message and hands it on for its selection key.
void ReportSelected() {
  gScan.cMsgsFound++;
  if (gOpt.iOutMode != OUT_SOUP) {  // the page and the mbox share its keys
    HandOn(AddHtmlKey);
    return;
  }
  if (!gOpt.fQuiet) {
    if (gOpt.fHexOfs) {
      printf("0x%lX-", static_cast<unsigned long>(gScan.lMsgOfs));
    } else {
      putchar('.');
      fflush(stdout);
    }
  }
  HandOn(AddSoupKey);
}

}  // namespace

int ExtractMessages(FILE* pFile, const char* pszPath) {
  struct stat st {};
  if (fstat(fileno(pFile), &st) != 0) st.st_size = 0;

  if (!gOpt.fQuiet) {
    printf("\nExtracting messages from file %s: ", pszPath);
    fflush(stdout);
  }
  if (gLog.ulLogLevel >= LOG_PROGRESS)
    LogMsg(LOG_PROGRESS, 0, "Extracting messages from file", pszPath, MODULE, __LINE__);

  if (st.st_size >= MAX_BASE_SIZE) {
    LogMsg(LOG_FILE, Echo(), "Message base of 2 GiB or more cannot be addressed, skipping ",
           pszPath, MODULE, __LINE__);
    return 0;
  }
  gScan.cbFile = static_cast<int32_t>(st.st_size);

  BaseInput in(fileno(pFile), st.st_size, S_ISREG(st.st_mode));
  gScan.iVersion = RecogniseVersion(&in, pszPath);
  if (gScan.iVersion == 0) return 0;
  const size_t cbHead = gScan.iVersion == 9 ? V9_WRAPPER : V8_LENGTH;

  while (!in.AtEnd()) {
    int fSelected = 1;
    unsigned char abHead[V9_WRAPPER];
    size_t cbGotHead = in.Read(abHead, cbHead);
    if (cbGotHead < cbHead) {
      if (in.Error()) RecordReadError(pszPath);
      break;  // the file ends where a record head should be, or inside it
    }
    const int64_t lPos = in.Pos();

    const int32_t cbRecord = gScan.iVersion == 9 ? GetLe32(abHead + 4) : GetLe32(abHead);
    int32_t cbMsg = cbRecord;
    if (cbRecord < 0) {
      LogMsg(LOG_FILE, Echo(), "Message with negative size (wrapper) caused abort of file",
             pszPath, MODULE, __LINE__);
      break;
    }
    if (gScan.iVersion == 9) {
      const int32_t cbUsage = GetLe32(abHead + 8);
      if (cbUsage < 0) {
        LogMsg(LOG_WARN, Echo(), "Message with negative usage ignored", "", MODULE, __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage > cbRecord) {
        LogMsg(LOG_WARN, Echo(), "Message which claims to be larger than it's wrapper ignored",
               "", MODULE, __LINE__);
        fSelected = 0;
      }
      if (fSelected && cbUsage == 0 && !gOpt.fUnused) fSelected = 0;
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
    gScan.cbMsg = cbMsg;
    gScan.lMsgOfs = static_cast<int32_t>(lPos);

    if (fSelected && gOpt.lMaxSize != 0 &&
        static_cast<uint32_t>(cbMsg) > static_cast<uint32_t>(gOpt.lMaxSize))
      fSelected = 0;

    if (fSelected && lPos + cbMsg > gScan.cbFile) {
      LogMsg(LOG_FILE, Echo(), "Message which exceeds file length caused abort of file",
             pszPath, MODULE, __LINE__);
      break;
    }

    if (!fSelected) {
      cbRead = 0;
    } else {
      size_t cbGot = 0;
      char* pchText = in.Peek(cbRead, &cbGot);
      gScan.cbGot = static_cast<uint32_t>(cbGot);
      if (cbGot < cbRead) {
        if (in.Error()) RecordReadError(pszPath);
        LogMsg(LOG_FILE, Echo(), "Unexpected EOF caused abort of file", pszPath, MODULE,
               __LINE__);
        break;
      }
      in.Advance(cbRead);
      gScan.pchMsg = pchText;
      HeldNul nul(pchText + cbGot);  // the byte after the text is the next record's
      if (gOpt.fTest && !TestMessage(pchText, gScan.cbGot)) fSelected = 0;
      if (fSelected) ReportSelected();
    }

    PassOver(&in, cbRemain - cbRead);
  }
  return 0;
}
