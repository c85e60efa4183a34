// The mbox after the scan: a forward walk of the selection index, each
// message copied by offset and size from its base in chunks, quoted on the
// way, behind an envelope line made from its From: line and its date text.
#include "search/deliver/mbox.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cgilimits.h"
#include "common/limitstop.h"
#include "common/log.h"
#include "common/msgbytes.h"
#include "common/stop.h"
#include "common/webroot.h"
#include "search/match/datehdr.h"
#include "search/module.h"
#include "search/deliver/keycodec.h"

namespace {

constexpr size_t COPY_CHUNK = 65536;

// A mailbox cut short must not pass for a whole one.
[[noreturn]] void WriteFailed() {
  SayWhy("Error writing to standard output: %s", strerror(errno));
  Terminate("Error writing to standard output", MODULE, __LINE__);
}

[[noreturn]] void BadKey(const char* pszKey) {
  LogMsg(LOG_FILE, 0, "Bad key in index file:", pszKey, MODULE, __LINE__);
  Terminate("Bad key in index file", MODULE, __LINE__);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the header's first From: line, continuation lines joined.
bool FromValue(const char* pchHead, size_t cbHead, std::string* ps) {
  const char* pch = pchHead;
  const char* pchEnd = pchHead + cbHead;
  while (pch < pchEnd) {
    const char* pchNl = static_cast<const char*>(memchr(pch, '\n', pchEnd - pch));
    const char* pchLineEnd = pchNl ? pchNl : pchEnd;
    // An empty line (LF or CR LF) ends the header.
    if (pchLineEnd == pch || (pchLineEnd == pch + 1 && *pch == '\r')) return false;
    if (pchLineEnd - pch >= 5 && strncasecmp(pch, "From:", 5) == 0) {
      ps->assign(pch + 5, pchLineEnd);
      for (pch = pchLineEnd + 1; pchNl && pch < pchEnd && (*pch == ' ' || *pch == '\t');
           pch = pchLineEnd + 1) {
        pchNl = static_cast<const char*>(memchr(pch, '\n', pchEnd - pch));
        pchLineEnd = pchNl ? pchNl : pchEnd;
        ps->append(pch, pchLineEnd);
      }
      return true;
    }
    if (!pchNl) return false;
    pch = pchNl + 1;
  }
  return false;
}

// Days from 1970-01-01 to the date (the civil-from-days inverse).
long DaysSinceEpoch(int iYear, int iMonth, int iDay) {
  const int y = iYear - (iMonth <= 2);
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (iMonth + (iMonth > 2 ? -3 : 9)) + 2) / 5 + iDay - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + doe - 719468;
}

// Copies one message: the first chunk gives the envelope address, every
// chunk goes through the quoter. A base that ends early leaves the message
// with what could be read.
class MessageCopier {
 public:
  MessageCopier(const char* pszRoot, FILE* pfOut)
      : pszRoot_(pszRoot), pfOut_(pfOut), achBuf_(COPY_CHUNK) {}

  // Opens the base of file number iFile unless it is open already.
  void SelectInput(int iFile, const char* pszPath) {
    if (iFile == iCurFile_) return;
    if (pfIn_) fclose(pfIn_);
    if (pszRoot_) {
      int fd = OpenInsideRoot(pszPath, pszRoot_);
      if (fd >= 0 && !(pfIn_ = fdopen(fd, "rb"))) close(fd);
    } else {
      pfIn_ = fopen(pszPath, "rb");
    }
    if (!pfIn_) Terminate("late open error", MODULE, __LINE__);
    iCurFile_ = iFile;
    pszPath_ = pszPath;
  }

  // Copies the message unless it would take the file past cbMax bytes
  // (0: no cap); false when it was left out. The '>' that quoting adds are
  // not counted ahead: the message is not read twice for them.
  bool Copy(long lOfs, long cbSize, const char* pszDate, unsigned long long cbMax) {
    MboxQuoter quoter;
    auto out = [this](const char* pch, size_t cb) { Write(pch, cb); };
    long cbLeft = cbSize;
    bool fFirst = true;
    while (fFirst || cbLeft > 0) {
      size_t cbChunk = cbLeft >= static_cast<long>(COPY_CHUNK) ? COPY_CHUNK : cbLeft;
      const ssize_t cbGot =
          cbChunk ? ReadMessageBytes(fileno(pfIn_), achBuf_.data(), cbChunk, lOfs + (cbSize - cbLeft)) : 0;
      if (cbGot < 0) ReadFailed();
      const size_t cbRead = static_cast<size_t>(cbGot);
      if (fFirst) {
        sOut_.assign("From ");
        sOut_ += MboxSender(achBuf_.data(), cbRead);
        sOut_ += ' ';
        // Keys come in date order: one date's text serves its run of messages.
        if (sDateText_ != pszDate) {
          sDateText_ = pszDate;
          sDate_ = MboxDate(pszDate);
        }
        sOut_ += sDate_;
        sOut_ += '\n';
        fFirst = false;
        const unsigned long long cbWhole =
            sOut_.size() + static_cast<unsigned long long>(cbSize) + 2;
        if (cbMax != 0 && cbWritten_ + cbWhole > cbMax) return false;
        Write(sOut_.data(), sOut_.size());
      }
      quoter.PutTo(achBuf_.data(), cbRead, out);
      if (cbRead < cbChunk) {
        ShortRead(lOfs, cbSize, cbSize - cbLeft + static_cast<long>(cbRead), cbChunk, cbRead);
        break;
      }
      cbLeft -= static_cast<long>(cbChunk);
    }
    quoter.FinishTo(out);
    // Every message ends in a blank line, even one the base cut short.
    Write("\n\n", quoter.LastByte() != '\n' ? 2 : 1);
    return true;
  }

  unsigned long long Written() const { return cbWritten_; }

 private:
  [[noreturn]] void ReadFailed() {
    perror("Error reading from input file");
    StopExit(3);
  }

  void ShortRead(long lOfs, long cbSize, long cbGot, size_t cbChunk, size_t cbRead) {
    // Standard output is the mbox: the reports go to standard error.
    ReportShortRead(stderr, cbChunk, cbRead);
    char szWhere[96];
    snprintf(szWhere, sizeof szWhere, " at offset %ld: %ld of %ld bytes", lOfs, cbGot, cbSize);
    LogMsg(LOG_FILE, 0,
           "Message base ends inside a message:", (std::string(pszPath_) + szWhere).c_str(), MODULE,
           __LINE__);
  }

  // Straight into standard output's buffer: the quoted pieces are never
  // gathered first.
  void Write(const char* pch, size_t cb) {
    if (fwrite(pch, 1, cb, pfOut_) < cb) WriteFailed();
    cbWritten_ += cb;
  }

 public:
  ~MessageCopier() {
    if (pfIn_) fclose(pfIn_);
  }

 private:
  const char* pszRoot_;
  FILE* pfOut_;
  FILE* pfIn_ = nullptr;  // read through its descriptor, never its buffer
  int iCurFile_ = -1;
  const char* pszPath_ = "";
  std::vector<char> achBuf_;
  std::string sOut_;       // the envelope line
  std::string sDateText_;  // the date text of the last envelope, and its date
  std::string sDate_;
  unsigned long long cbWritten_ = 0;
};

// The cut is the log's to tell: the mbox itself stays a clean file of
// whole messages, as a mail program expects it.
void ReportCut(unsigned long long cbMax, unsigned long long cbWritten, long cLeftOut) {
  char szWhat[128];
  snprintf(szWhat, sizeof szWhat, "%ld messages after %llu bytes (cap %llu MiB)", cLeftOut,
           cbWritten, cbMax >> 20);
  LogMsg(LOG_FATAL, 0, "Download cut at its size cap; messages left out:", szWhat, MODULE,
         __LINE__);
}

}  // namespace

std::string MboxSender(const char* pchHead, size_t cbHead) {
  std::string sValue;
  if (!FromValue(pchHead, cbHead, &sValue)) return MBOX_NO_SENDER;
  std::string sAddr;
  size_t iOpen = sValue.rfind('<');
  size_t iClose = iOpen == std::string::npos ? iOpen : sValue.find('>', iOpen);
  if (iClose != std::string::npos) {
    sAddr = sValue.substr(iOpen + 1, iClose - iOpen - 1);
  } else {
    // "addr (Name)": the first word outside comments (a comment may nest,
    // and its closing parenthesis counts as a blank). A word ends at a
    // blank or where a comment opens: nothing of the comment joins it.
    size_t i = 0;
    int iDepth = 0;
    for (; i < sValue.size(); ++i) {
      const char c = sValue[i];
      if (c == '(') {
        ++iDepth;
      } else if (iDepth > 0) {
        if (c == ')') --iDepth;
      } else if (!IsBlank(c)) {
        break;
      }
    }
    const size_t iStart = i;
    while (i < sValue.size() && !IsBlank(sValue[i]) && sValue[i] != '(') ++i;
    sAddr.assign(sValue, iStart, i - iStart);
  }
  while (!sAddr.empty() && IsBlank(sAddr.back())) sAddr.pop_back();
  while (!sAddr.empty() && IsBlank(sAddr.front())) sAddr.erase(0, 1);
  // The envelope line is split at blanks: an address must be one word.
  if (sAddr.empty()) return MBOX_NO_SENDER;
  for (unsigned char c : sAddr) {
    if (c <= ' ' || c == 0x7F) return MBOX_NO_SENDER;
  }
  return sAddr;
}

std::string MboxDate(const char* pszDateText) {
  int iYear, iMonth, iDay;
  if (!ReadDateText(pszDateText, &iYear, &iMonth, &iDay) || pszDateText[8] != '\0' ||
      iYear < 1970)
    return MBOX_NO_DATE;
  static constexpr const char* apszDay[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* apszMonth[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char sz[48];
  snprintf(sz, sizeof sz, "%s %s %2d 00:00:00 %d", apszDay[DaysSinceEpoch(iYear, iMonth, iDay) % 7],
           apszMonth[iMonth - 1], iDay, iYear);
  return sz;
}

void WriteMboxFile(Selection* pSel, const char* pszRoot, FILE* pfOut) {
  index_entry entry{};
  if (pSel->FirstKey(&entry) != 1) Terminate("first_key error", MODULE, __LINE__);
  MessageCopier copier(pszRoot, pfOut);
  // Set for web downloads only (ZELK_MBOX_MAX_MB).
  const unsigned long long cbMax = gLimits.cbMboxMax;
  do {
    StopIfLimitReached();
    HTMLKEY key;
    if (!ParseHtmlKey(entry.szKey, &key)) BadKey(entry.szKey);
    const char* pszFile = pSel->FileName(key.iFileNo);
    if (pszFile == nullptr) BadKey(entry.szKey);
    char* pchEnd = nullptr;
    long cbSize = strtol(key.pszSize, &pchEnd, 10);
    if (*pchEnd || cbSize < 0) BadKey(entry.szKey);
    copier.SelectInput(key.iFileNo, pszFile);
    if (!copier.Copy(static_cast<long>(entry.lRecPtr), cbSize, key.pszDate, cbMax)) {
      long cLeftOut = 1;
      while (pSel->NextKey(&entry) == 1) ++cLeftOut;
      ReportCut(cbMax, copier.Written(), cLeftOut);
      break;
    }
  } while (pSel->NextKey(&entry) == 1);
  if (fflush(pfOut) != 0) WriteFailed();
}
