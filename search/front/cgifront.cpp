#include "search/front/cgifront.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cgiform.h"
#include "common/cgipage.h"
#include "common/cgilimits.h"
#include "common/limitstop.h"
#include "common/log.h"
#include "common/slots.h"
#include "common/stop.h"
#include "common/webroot.h"
#include "search/deliver/answer.h"
#include "search/module.h"
#include "search/front/rundesc.h"

CgiState gCgi;

void ResetCgi() { gCgi = CgiState{}; }

namespace {

struct FIELDSW {
  const char* pszName;  // form field, compared without regard to case
  const char* pszSw;    // switch the value is appended to
};

// Searched in this order; the first hit wins.
constexpr FIELDSW aFieldSw[] = {
    {"BODY", "-b"},      {"FROM", "-f"},       {"HEADER", "-h"},
    {"NEWSGROUPS", "-n"}, {"PATH", "-p"},       {"SUBJECT", "-s"},
    {"WHOLE", "-w"},     {"STARTDATE", "-ds"}, {"ENDDATE", "-de"},
};

char* NewSwitch(const char* pszSw, const char* pszValue) {
  size_t cbSw = strlen(pszSw);
  size_t cbValue = strlen(pszValue);
  auto* pNewSw = static_cast<char*>(malloc(cbSw + cbValue + 1));
  if (!pNewSw) Terminate("pNewSw malloc failure", MODULE, __LINE__);
  memcpy(pNewSw, pszSw, cbSw);
  memcpy(pNewSw + cbSw, pszValue, cbValue + 1);
  return pNewSw;
}

bool IsSizeLimit(const char* psz) {
  size_t cb = strlen(psz);
  return cb > 0 && cb <= 9 && strspn(psz, "0123456789") == cb;
}

void UpperCase(char* psz) {
  for (; *psz; ++psz) *psz = static_cast<char>(toupper(static_cast<unsigned char>(*psz)));
}

// The element one form field becomes, or null when it becomes none.
char* ElementFor(CGIENTRY* pEntry, const RunDesc& desc) {
  for (const FIELDSW& fs : aFieldSw) {
    if (strcasecmp(pEntry->szName, fs.pszName) == 0) return NewSwitch(fs.pszSw, pEntry->szValue);
  }
  UpperCase(pEntry->szName);
  // A file value standing alone would be read as switches if it began
  // with '-' (-L600, -Oh ...): such a field is refused like an unknown one.
  if (strstr(pEntry->szName, "FILE") && pEntry->szValue[0] != '-') {
    return NewSwitch("", NameUnderRoot(pEntry->szValue, MsgBaseRoot()).c_str());
  }
  // The size limit takes digits only: the switch reads letters after a
  // number as more switches.
  if (strcmp(pEntry->szName, "MAXSIZE") == 0 && IsSizeLimit(pEntry->szValue)) {
    return NewSwitch("-G", pEntry->szValue);
  }
  LogMsg(LOG_WARN, !desc.fQuiet, "Could not decode variable", pEntry->szName, MODULE, __LINE__);
  return nullptr;
}

// The answer's form: FORMAT=mbox or FORMAT=json, name and value in any
// case; OUT_HTML for any other field.
int AskedFormat(const CGIENTRY* pEntry) {
  if (strcasecmp(pEntry->szName, "FORMAT") != 0) return OUT_HTML;
  if (strcasecmp(pEntry->szValue, "mbox") == 0) return OUT_MBOX;
  if (strcasecmp(pEntry->szValue, "json") == 0) return OUT_JSON;
  return OUT_HTML;
}

}  // namespace

RunDesc CgiFrontEnd(int* pArgc, char*** pargv) {
  RunDesc desc;
  char** argv = *pargv;
  const char* pszMethod = getenv("REQUEST_METHOD");
  if (!pszMethod) return desc;
  desc.fCgi = 1;
  desc.fQuiet = 1;
  desc.iOutMode = OUT_HTML;
  HoldHead();

  CheckRequestMethod(pszMethod, "POST", "Zelk invoked as wrong kind of (not POST) cgi-bin", MODULE);
  RequireMsgBaseRoot(MODULE);
  const char* pszLength = getenv("CONTENT_LENGTH");
  if (!pszLength) Terminate("CONTENT_LENGTH environment variable not set", MODULE, __LINE__);

  // Read like atoi, but a length too large for an int is a long body too.
  long lLength = strtol(pszLength, nullptr, 10);
  if (lLength > FORM_BYTES_MAX) Terminate(FORM_TOO_LONG, MODULE, __LINE__);
  gCgi.pEntries = ReadFormData(static_cast<int>(lLength));
  int cEntries = 0;
  for (CGIENTRY* p = gCgi.pEntries; p; p = p->pNext) ++cEntries;
  if (cEntries > FORM_FIELDS_MAX) Terminate(FORM_TOO_MANY_FIELDS, MODULE, __LINE__);

  auto** cgieargv = static_cast<char**>(malloc(sizeof(char*) * (cEntries + 2)));
  if (!cgieargv) Terminate("cgieargv malloc failure", MODULE, __LINE__);
  gCgi.cgieargv = cgieargv;
  int c = 0;
  cgieargv[c++] = *pArgc > 0 ? argv[0] : const_cast<char*>(MODULE);
  int iFormat = OUT_HTML;
  for (CGIENTRY* p = gCgi.pEntries; p; p = p->pNext) {
    // RAW, with any value (an empty one too): the stored bytes only.
    if (strcasecmp(p->szName, "RAW") == 0) {
      desc.crit.fRaw = 1;
      continue;
    }
    if (!p->szValue || !*p->szValue) continue;
    if (const int iAsked = AskedFormat(p); iAsked != OUT_HTML) {
      iFormat = iAsked;
      continue;
    }
    if (char* pNewSw = ElementFor(p, desc)) cgieargv[c++] = pNewSw;
  }
  // Only so many searches run at once on one server; the form is read
  // first, so that a client that sends it slowly holds no slot meanwhile.
  WaitForSearchSlot(PageHeadLines(), MODULE, iFormat == OUT_JSON);
  // A page is answered at once, as it always was, and so is a JSON
  // listing; a download waits for its first message.
  desc.iOutMode = iFormat;
  if (iFormat == OUT_JSON)
    StartJsonAnswer();
  else if (iFormat == OUT_HTML)
    StartPage();
  // The command line is not read: a web server may turn a query string
  // without '=' into arguments (Apache does), which would let a visitor add
  // switches such as -L600 or -U.
  cgieargv[c] = nullptr;
  *pArgc = c;
  *pargv = cgieargv;
  return desc;
}
