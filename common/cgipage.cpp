#include "common/cgipage.h"

#include <strings.h>

#include <cstdio>

#include "common/log.h"
#include "common/stop.h"
#include "common/webroot.h"

void PrintPageTrailer() { fputs(PAGE_TRAILER, stdout); }

void PrintPageHead(const char* pszTitle) {
  printf(
      "<html>\n"
      "<head>\n"
      "<title>%s</title>\n"
      "</head>\n"
      "<body>\n"
      "<h1>%s</h1>\n"
      "<hr>\n"
      "<p>\n"
      "<pre>\n",
      pszTitle, pszTitle);
}

void CheckRequestMethod(const char* pszMethod, const char* pszWant, const char* pszWrongKind,
                        const char* pszModule) {
  if (strcasecmp(pszMethod, pszWant) == 0) return;
  LogMsg(LOG_FATAL, 0, "Received unexpected value for REQUEST_METHOD: ", pszMethod, pszModule,
         __LINE__);
  Terminate(pszWrongKind, pszModule, __LINE__);
}

void RequireMsgBaseRoot(const char* pszModule) {
  if (!MsgBaseRoot()) Terminate("MSGBASE_ROOT environment variable not set", pszModule, __LINE__);
}
