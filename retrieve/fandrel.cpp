#include "retrieve/fandrel.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/cgiform.h"
#include "common/cgipage.h"
#include "common/cgilimits.h"
#include "common/decsetting.h"
#include "common/log.h"
#include "common/msgbytes.h"
#include "common/stop.h"
#include "common/webroot.h"
#include "retrieve/msgcheck.h"

FandrelState gFandrel;

void ResetFandrel() {
  gFandrel.pszFile = nullptr;
  gFandrel.lStart = -1;
  gFandrel.lSize = 0;
  gFandrel.pEntries = nullptr;
}

namespace {

constexpr const char* MODULE = "fandrel";

constexpr const char NO_SUCH_MESSAGE[] = "No such message";

// START and SIZE as a listing link writes them: decimal digits, nothing
// else (saturating at INT32_MAX, which no message reaches). Anything else
// (a sign, 0x, trailing text) gives the value of an absent field, so the
// request is answered "Missing parameter": read as C reads numbers, one
// file range had many spellings, and "start=abc" meant 0.
int32_t ParseNumber(const char* psz, int32_t lAbsent) {
  unsigned long ul = 0;
  if (!ReadDecimalSetting(psz, INT32_MAX, &ul)) return lAbsent;
  return static_cast<int32_t>(ul);
}

// Every refusal gets the same answer, so that it tells nothing of the
// file's size or content; the log says which check failed.
[[noreturn]] void Refuse(const char* pszText, const std::string& sWhat) {
  LogMsg(LOG_FILE, 0, pszText, sWhat.c_str(), MODULE, __LINE__);
  Terminate(NO_SUCH_MESSAGE, MODULE, __LINE__);
}

void PrintReadPageHead() {
  PrintPageHead("Fandrel message read", true);
}

void ReadQuery(const char* pszQuery) {
  gFandrel.pEntries = SplitQueryString(pszQuery);
  for (CGIENTRY* p = gFandrel.pEntries; p; p = p->pNext) {
    if (!p->szValue || !*p->szValue) continue;
    if (strcasecmp(p->szName, "FILE") == 0) {
      gFandrel.pszFile = p->szValue;
    } else if (strcasecmp(p->szName, "START") == 0) {
      gFandrel.lStart = ParseNumber(p->szValue, -1);
    } else if (strcasecmp(p->szName, "SIZE") == 0) {
      gFandrel.lSize = ParseNumber(p->szValue, 0);
    } else {
      LogMsg(LOG_WARN, 0, "Could not decode variable", p->szName, MODULE, __LINE__);
    }
  }
}

void PutEscaped(int ch) {
  switch (ch) {
    case '"': fputs("&quot;", stdout); break;
    case '&': fputs("&amp;", stdout); break;
    case '<': fputs("&lt;", stdout); break;
    case '>': fputs("&gt;", stdout); break;
    default: putchar(ch); break;
  }
}

}  // namespace

int FandrelMain() {
  LogInit("fandrel.log", 300);
  gStop.pfnTrailer = PageTrailer;

  const char* pszMethod = getenv("REQUEST_METHOD");
  if (!pszMethod) Terminate("fandrel must be invoked as GET mode cgi-bin", MODULE, __LINE__);
  PrintReadPageHead();
  CheckRequestMethod(pszMethod, "GET", "Fandrel invoked as wrong kind of (not GET) cgi-bin", MODULE);
  SetCgiLimits(MODULE, FANDREL_WALL_SECONDS_DEFAULT);
  RequireMsgBaseRoot(MODULE);

  const char* pszQuery = getenv("QUERY_STRING");
  if (!pszQuery) Terminate("QUERY_STRING environment variable not set", MODULE, __LINE__);
  ReadQuery(pszQuery);
  if (!gFandrel.pszFile || gFandrel.lStart == -1 || gFandrel.lSize == 0) {
    Terminate("Missing parameter", MODULE, __LINE__);
  }

  SendMessageText(gFandrel.pszFile);
  PageTrailer();
  return 0;
}

void SendMessageText(const char* pszPath) {
  // What is checked against the root is the file actually opened, so a
  // link swapped in between cannot lead outside it.
  int fd = OpenInsideRoot(NameUnderRoot(pszPath, MsgBaseRoot()).c_str(), MsgBaseRoot());
  if (fd < 0) Refuse("File open error", pszPath);
  std::string sWhat = std::string(pszPath) + " start " + std::to_string(gFandrel.lStart) +
                      " size " + std::to_string(gFandrel.lSize) + ": ";
  const char* pszRefusal = nullptr;
  if (!ServableName(PathBelowRoot(fd, MsgBaseRoot()).c_str()))
    pszRefusal = "not named as a message base";
  else
    pszRefusal = RangeRefusal(fd, gFandrel.lStart, gFandrel.lSize);
  if (pszRefusal) {
    close(fd);
    Refuse("Not a message of a base:", sWhat + pszRefusal);
  }
  CopyEscaped(fd);
  close(fd);
}

void CopyEscaped(int fd) {
  // The range must lie inside the file before a byte is sent: a negative
  // start or size, or one that runs past the end, would otherwise send the
  // file from its beginning or to its end, whole bases at a time.
  struct stat st {};
  if (fstat(fd, &st) != 0 || gFandrel.lStart < 0 || gFandrel.lSize < 0 ||
      gFandrel.lStart > st.st_size || gFandrel.lSize > st.st_size - gFandrel.lStart) {
    Terminate("Unexpected end of file", MODULE, __LINE__);
  }
  int64_t lPos = gFandrel.lStart;
  while (gFandrel.lSize != 0) {
    const size_t cbChunk = static_cast<size_t>(gFandrel.lSize) < sizeof gFandrel.achInBuf
                               ? static_cast<size_t>(gFandrel.lSize)
                               : sizeof gFandrel.achInBuf;
    const ssize_t cbGot = ReadMessageBytes(fd, gFandrel.achInBuf, cbChunk, lPos);
    for (ssize_t i = 0; i < cbGot; ++i) PutEscaped(static_cast<unsigned char>(gFandrel.achInBuf[i]));
    gFandrel.lSize -= cbGot > 0 ? static_cast<int32_t>(cbGot) : 0;
    lPos += cbGot > 0 ? cbGot : 0;
    if (cbGot < static_cast<ssize_t>(cbChunk)) Terminate("Unexpected end of file", MODULE, __LINE__);
  }
}

void PageTrailer() { PrintPageTrailer(); }
