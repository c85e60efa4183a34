// Structured field values: "type/subtype; name=value; name="quoted value"".
// Parameters are read in one pass per lookup; RFC 2231 sections are found
// by number, so they may come in any order.
#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "search/decode/mimehdr.h"

namespace {

inline bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

inline int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// One parameter as written: name (with any "*N*" suffix) and raw value.
struct Param {
  const char* pchName;
  int32_t cbName;
  const char* pchValue;  // inside the quotes when quoted
  int32_t cbValue;
  bool fQuoted;
};

// The next parameter from *pi on (just after a ';' or anywhere before
// one); false when none is left.
bool NextParam(const char* pch, int32_t cb, int32_t* pi, Param* pParam) {
  int32_t i = *pi;
  for (;;) {
    const char* pchSemi =
        i < cb ? static_cast<const char*>(memchr(pch + i, ';', static_cast<size_t>(cb - i)))
               : nullptr;
    if (!pchSemi) return false;
    i = static_cast<int32_t>(pchSemi - pch) + 1;
    while (i < cb && IsSpace(pch[i])) ++i;
    int32_t iName = i;
    while (i < cb && pch[i] != '=' && pch[i] != ';' && !IsSpace(pch[i])) ++i;
    int32_t iNameEnd = i;
    while (i < cb && IsSpace(pch[i])) ++i;
    if (i >= cb || pch[i] != '=' || iNameEnd == iName) {
      *pi = i;
      continue;
    }
    ++i;
    while (i < cb && IsSpace(pch[i])) ++i;
    pParam->pchName = pch + iName;
    pParam->cbName = iNameEnd - iName;
    if (i < cb && pch[i] == '"') {
      int32_t iValue = ++i;
      while (i < cb && pch[i] != '"') i += (pch[i] == '\\' && i + 1 < cb) ? 2 : 1;
      pParam->pchValue = pch + iValue;
      pParam->cbValue = (i < cb ? i : cb) - iValue;
      pParam->fQuoted = true;
      if (i < cb) ++i;
    } else {
      int32_t iValue = i;
      while (i < cb && pch[i] != ';' && !IsSpace(pch[i])) ++i;
      pParam->pchValue = pch + iValue;
      pParam->cbValue = i - iValue;
      pParam->fQuoted = false;
    }
    *pi = i;
    return true;
  }
}

// Which form of pszName the parameter's name is: -1 none, -2 plain,
// -3 "name*" (extended), else the section number N of "name*N" or
// "name*N*" with *pfExtended set for the latter.
int NameForm(const Param& param, const char* pszName, bool* pfExtended) {
  int32_t cbName = static_cast<int32_t>(strlen(pszName));
  *pfExtended = false;
  if (param.cbName < cbName ||
      strncasecmp(param.pchName, pszName, static_cast<size_t>(cbName)) != 0)
    return -1;
  const char* p = param.pchName + cbName;
  const char* pEnd = param.pchName + param.cbName;
  if (p == pEnd) return -2;
  if (*p++ != '*') return -1;
  if (p == pEnd) {
    *pfExtended = true;
    return -3;
  }
  int iSection = 0;
  while (p < pEnd && *p >= '0' && *p <= '9' && iSection < 1000)
    iSection = iSection * 10 + (*p++ - '0');
  if (p < pEnd && *p == '*') {
    *pfExtended = true;
    ++p;
  }
  return p == pEnd ? iSection : -1;
}

// Appends a value to pchOut[*pcb], stopping at cbOut - 1.
void AppendValue(const Param& param, bool fExtended, bool fFirst, char* pchOut, int32_t cbOut,
                 int32_t* pcb) {
  const char* p = param.pchValue;
  const char* pEnd = p + param.cbValue;
  if (fExtended && fFirst) {  // charset'language'value
    const char* q1 = static_cast<const char*>(memchr(p, '\'', static_cast<size_t>(pEnd - p)));
    const char* q2 =
        q1 ? static_cast<const char*>(memchr(q1 + 1, '\'', static_cast<size_t>(pEnd - q1 - 1)))
           : nullptr;
    if (q2) p = q2 + 1;
  }
  while (p < pEnd && *pcb < cbOut - 1) {
    char ch = *p++;
    if (fExtended && ch == '%' && pEnd - p >= 2 && HexValue(p[0]) >= 0 && HexValue(p[1]) >= 0) {
      ch = static_cast<char>(HexValue(p[0]) * 16 + HexValue(p[1]));
      p += 2;
    } else if (param.fQuoted && ch == '\\' && p < pEnd) {
      ch = *p++;
    }
    pchOut[(*pcb)++] = ch;
  }
}

}  // namespace

void ParseMediaType(const char* pch, int32_t cb, MediaType* pType) {
  pType->szType[0] = pType->szSubtype[0] = '\0';
  int32_t i = 0;
  while (i < cb && IsSpace(pch[i])) ++i;
  auto token = [&](char* psz, int32_t cbMax) {
    int32_t n = 0;
    while (i < cb && pch[i] != '/' && pch[i] != ';' && !IsSpace(pch[i]) && pch[i] != '"') {
      char ch = pch[i++];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
      if (n < cbMax - 1) psz[n++] = ch;
    }
    psz[n] = '\0';
  };
  token(pType->szType, sizeof pType->szType);
  while (i < cb && IsSpace(pch[i])) ++i;
  if (i < cb && pch[i] == '/') {
    ++i;
    while (i < cb && IsSpace(pch[i])) ++i;
    token(pType->szSubtype, sizeof pType->szSubtype);
  } else {
    pType->szType[0] = '\0';  // no type/subtype pair: not a media type
  }
}

int32_t FindParameter(const char* pch, int32_t cb, const char* pszName, char* pchOut,
                      int32_t cbOut) {
  if (cbOut <= 0) return -1;
  int32_t cbValue = 0;
  bool fFound = false;
  Param param;
  bool fExtended;
  // One pass finds the plain and the extended form and whether RFC 2231
  // sections are there; only sections need more passes (one per section,
  // in order, while each is found).
  Param plain{}, extended{};
  bool fPlain = false, fExtendedForm = false, fSections = false;
  for (int32_t i = 0; NextParam(pch, cb, &i, &param);) {
    int iForm = NameForm(param, pszName, &fExtended);
    if (iForm == -2 && !fPlain) plain = param, fPlain = true;
    if (iForm == -3 && !fExtendedForm) extended = param, fExtendedForm = true;
    if (iForm >= 0) fSections = true;
  }
  for (int iWant = 0; fSections && iWant < 100; ++iWant) {
    bool fSection = false;
    int32_t i = 0;
    while (NextParam(pch, cb, &i, &param)) {
      if (NameForm(param, pszName, &fExtended) == iWant) {
        AppendValue(param, fExtended, iWant == 0, pchOut, cbOut, &cbValue);
        fSection = true;
        break;
      }
    }
    if (!fSection) break;
    fFound = true;
  }
  if (!fFound && fExtendedForm) {
    AppendValue(extended, true, true, pchOut, cbOut, &cbValue);
    fFound = true;
  } else if (!fFound && fPlain) {
    AppendValue(plain, false, true, pchOut, cbOut, &cbValue);
    fFound = true;
  }
  pchOut[fFound ? cbValue : 0] = '\0';
  return fFound ? cbValue : -1;
}
