// Form decoding and the CGI front end on any bytes. The first byte chooses
// the way in: a query string (as fandrel decodes QUERY_STRING) or a POST
// body on standard input with some CONTENT_LENGTH, turned by the front end
// into the switch vector and read by the switch reader. Checks: the decoded
// pairs equal a plain re-decoding of the same text; the vector holds only
// the fields' switches and file names, never a file name that starts with
// '-'; every stop is one of the documented ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cgiform.h"
#include "fuzz/fuzz_support.h"
#include "search/front/cgifront.h"
#include "search/front/rundesc.h"

namespace {

int HexValue(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // '0' and every non-hex character
}

// The value as a browser's encoding is undone: '+' is a blank, %XY the byte
// XY, a '%' with fewer than two characters after it stays and ends the
// decoding, %00 ends the value; bytes that decoding produced stay as they are.
std::string Decode(std::string s) {
  for (char& c : s)
    if (c == '+') c = ' ';
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t p = s.find('%', i);
    if (p == std::string::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, p - i);
    if (p + 2 >= s.size()) {
      out += s.substr(p);
      break;
    }
    char ch = static_cast<char>(16 * HexValue(s[p + 1]) + HexValue(s[p + 2]));
    if (ch == '\0') break;
    out += ch;
    i = p + 3;
  }
  return out;
}

struct Pair {
  std::string sName;
  bool fValue;
  std::string sValue;
};

// The pairs of a form text (already cut at its first NUL).
std::vector<Pair> ExpectedPairs(const std::string& sText) {
  std::vector<Pair> v;
  size_t i = 0;
  while (i <= sText.size()) {
    size_t j = sText.find('&', i);
    if (j == std::string::npos) j = sText.size();
    std::string sPiece = sText.substr(i, j - i);
    if (!sPiece.empty()) {
      size_t e = sPiece.find('=');
      if (e == std::string::npos)
        v.push_back({sPiece, false, ""});
      else
        v.push_back({sPiece.substr(0, e), true, Decode(sPiece.substr(e + 1))});
    }
    i = j + 1;
  }
  return v;
}

void CheckPairs(const CGIENTRY* pEntries, const std::vector<Pair>& expected, bool fNamesUpper) {
  size_t i = 0;
  for (const CGIENTRY* p = pEntries; p; p = p->pNext, ++i) {
    FUZZ_CHECK(i < expected.size());
    std::string sName = expected[i].sName;
    // The front end upper-cases the names of fields that are no switch.
    if (fNamesUpper) {
      std::string sUpper = sName;
      for (char& c : sUpper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      FUZZ_CHECK(p->szName == sName || p->szName == sUpper);
    } else {
      FUZZ_CHECK(p->szName == sName);
    }
    FUZZ_CHECK((p->szValue != nullptr) == expected[i].fValue);
    if (p->szValue) FUZZ_CHECK(p->szValue == expected[i].sValue);
  }
  FUZZ_CHECK(i == expected.size());
}

// The pairs and their working copy: its start is the first name less the
// separators skipped before it.
void FreeEntries(CGIENTRY* pEntries, const std::string& sText) {
  if (!pEntries) return;
  size_t cSkipped = sText.find_first_not_of('&');
  char* pszCopy = pEntries->szName - cSkipped;
  while (pEntries) {
    CGIENTRY* pNext = pEntries->pNext;
    free(pEntries);
    pEntries = pNext;
  }
  free(pszCopy);
}

bool IsFieldSwitch(const char* psz) {
  static const char* const apszSw[] = {"-b", "-f", "-h", "-n", "-p", "-s", "-w", "-ds", "-de"};
  for (const char* pszSw : apszSw)
    if (strncmp(psz, pszSw, strlen(pszSw)) == 0) return true;
  return false;
}

void QueryString(const std::string& sText) {
  CGIENTRY* pEntries = SplitQueryString(sText.c_str());
  CheckPairs(pEntries, ExpectedPairs(sText), false);
  FreeEntries(pEntries, sText);
}

void PostBody(uint8_t bWay, const std::string& sBody) {
  // The length the server claims: exact, shorter, longer, zero or nonsense.
  std::string sLength;
  switch ((bWay >> 1) % 5) {
    case 0: sLength = std::to_string(sBody.size()); break;
    case 1: sLength = std::to_string(sBody.size() / 2); break;
    case 2: sLength = std::to_string(sBody.size() + 100); break;
    case 3: sLength = "0"; break;
    default: sLength = "-7x"; break;
  }
  std::string sPath = fuzz::WriteScratch("body", reinterpret_cast<const uint8_t*>(sBody.data()),
                                         sBody.size());
  if (!freopen(sPath.c_str(), "rb", stdin)) fuzz::Fail("stdin cannot be replaced", __FILE__, __LINE__);
  setenv("REQUEST_METHOD", (bWay & 0x40) ? "get" : "post", 1);
  setenv("CONTENT_LENGTH", sLength.c_str(), 1);
  setenv("MSGBASE_ROOT", fuzz::ScratchPath("").c_str(), 1);
  // One process runs front end after front end here; a search slot is the
  // lock of one search per process, so this target takes none.
  setenv("ZELK_MAX_SEARCHES", "0", 1);

  // What ReadFormData takes: one line, at most the length, up to a NUL.
  long cbLength = atoi(sLength.c_str());
  std::string sLine = sBody.substr(0, cbLength < 0 ? 0 : static_cast<size_t>(cbLength));
  sLine = sLine.substr(0, sLine.find('\n'));
  sLine = std::string(sLine.c_str());

  // A web server may pass arguments too (Apache does, from a query string
  // without '='): they must never reach the switch reader.
  char szProgram[] = "zelk";
  char szLevel[] = "-L600";
  char szUnused[] = "-U";
  char* argv[] = {szProgram, szLevel, szUnused, nullptr};
  int argc = 3;
  char** ppVec = argv;
  RunDesc start;
  const std::string sUsed = cbLength < 1 ? std::string() : sLine;
  try {
    start = CgiFrontEnd(&argc, &ppVec);
  } catch (const fuzz::Stopped& s) {
    // Only the wrong method or a form of too many fields stops here.
    FUZZ_CHECK(s.iCode == 3);
    FUZZ_CHECK((bWay & 0x40) || ExpectedPairs(sUsed).size() > FORM_FIELDS_MAX);
    FreeEntries(gCgi.pEntries, sLine);
    return;
  }
  FUZZ_CHECK(!(bWay & 0x40));
  FUZZ_CHECK(start.fCgi == 1 && start.iOutMode == OUT_HTML);
  CheckPairs(gCgi.pEntries, ExpectedPairs(sUsed), true);

  int cEntries = 0;
  for (CGIENTRY* p = gCgi.pEntries; p; p = p->pNext) ++cEntries;
  FUZZ_CHECK(argc >= 1 && argc <= cEntries + 1 && ppVec[argc] == nullptr);
  for (int i = 1; i < argc; ++i) FUZZ_CHECK(ppVec[i][0] != '-' || IsFieldSwitch(ppVec[i]));

  // The vector as the run reads it. Its elements stay the front end's.
  std::vector<char*> aElements(ppVec + 1, ppVec + argc);
  if (bWay & 0x80) {
    try {
      ReadSwitches(argc, ppVec, &start);
      FUZZ_CHECK(!start.nsargv.empty());
      for (char* psz : start.nsargv) FUZZ_CHECK(psz[0] != '-');
    } catch (const fuzz::Stopped& s) {
      // Illegal usage, no file named, or a regcomp error code.
      FUZZ_CHECK(s.iCode == 3 || (s.iCode > 0 && s.iCode < 32));
    }
  }
  for (char* psz : aElements) free(psz);
  free(ppVec);
  FreeEntries(gCgi.pEntries, sLine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  fuzz::ByteReader in(pb, cb);
  uint8_t bWay = in.Byte();
  std::string sText = in.Rest();
  if (bWay & 1)
    QueryString(std::string(sText.c_str()));
  else
    PostBody(bWay, sText);
  fuzz::ResetAll();
  return 0;
}
