/*
 * Writes the fixed HTML around a program's result lines and ends a run whose request method or
 * message base root is unfit; printed and buffered heads share one format, so they cannot drift
 * apart.
 */
#include "common/cgipage.h"

#include <strings.h>

#include <cstdio>

#include "common/log.h"
#include "common/stop.h"
#include "common/webroot.h"

void PrintPageTrailer() { fputs(PAGE_TRAILER, stdout); }

namespace {

// Takes three strings in order: the header line or an empty string, then the title twice.
constexpr const char HEAD_FORMAT[] =
    "%s"
    "<html>\n"
    "<head>\n"
    "<title>%s</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>%s</h1>\n"
    "<hr>\n"
    "<p>\n"
    "<pre>\n";

}  // namespace

void PrintPageHead(const char* pszTitle, bool fType) {
  printf(HEAD_FORMAT, fType ? PAGE_TYPE : "", pszTitle, pszTitle);
}

void FormatPageHead(char* pszOut, size_t cbOut, const char* pszTitle, bool fType) {
  snprintf(pszOut, cbOut, HEAD_FORMAT, fType ? PAGE_TYPE : "", pszTitle, pszTitle);
}

void CheckRequestMethod(const char* pszMethod, const char* pszWant, const char* pszWrongKind,
                        const char* pszModule) {
  if (strcasecmp(pszMethod, pszWant) == 0) return;
  // Must come before Terminate, which does not return; the reason passed there leaves out the
  // received value.
  LogMsg(LOG_FATAL, 0, "Received unexpected value for REQUEST_METHOD: ", pszMethod, pszModule,
         __LINE__);
  Terminate(pszWrongKind, pszModule, __LINE__);
}

void RequireMsgBaseRoot(const char* pszModule) {
  if (!MsgBaseRoot()) Terminate("MSGBASE_ROOT environment variable not set", pszModule, __LINE__);
}
