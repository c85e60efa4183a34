// The Date: value parser on any bytes. The value is parsed in place (with
// its length, NULs and all) by the date test, and as a NUL-terminated text
// by ParseDate; both must give eight ASCII digits or report failure, and the
// date test must never read past the value.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/log.h"
#include "fuzz/fuzz_support.h"
#include "search/match/datehdr.h"
#include "search/front/rundesc.h"

namespace {

bool IsDateText(const char* psz) {
  for (int i = 0; i < 8; ++i)
    if (psz[i] < '0' || psz[i] > '9') return false;
  return psz[8] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  // Limits that some dates pass and some fail; set as -DS/-DE would.
  Criteria crit;
  memcpy(crit.szStartDate, "19900101", 9);
  memcpy(crit.szEndDate, "20251231", 9);
  // Odd lengths also run the trace lines (to /dev/null), whose texts are cut
  // to fit their buffers.
  if (cb % 2 == 1) gLog.ulLogLevel = LOG_TRACE;

  // An exact copy on the heap: one byte read past it is an ASan report.
  std::string sValue(reinterpret_cast<const char*>(pb), cb);
  char* pchValue = new char[cb ? cb : 1];
  memcpy(pchValue, sValue.data(), cb);
  char szDateText[9] = {};
  int fPass = TestDate(crit, pchValue, static_cast<int32_t>(cb), szDateText);
  delete[] pchValue;

  const char* pszDate = szDateText;
  bool fBlank = pszDate[0] == ' ' && pszDate[1] == '\0';
  FUZZ_CHECK(fBlank || IsDateText(pszDate));
  FUZZ_CHECK(fPass == 0 || fPass == 1);
  if (fBlank) FUZZ_CHECK(fPass == 1);  // an unreadable date is never a reason to drop
  if (!fBlank) {
    bool fInside = memcmp(pszDate, crit.szStartDate, 8) >= 0 &&
                   memcmp(pszDate, crit.szEndDate, 8) <= 0;
    FUZZ_CHECK(fPass == (fInside ? 1 : 0));
  }

  // The text form: the value up to its first NUL.
  std::string sText(sValue.c_str());
  char szOut[9] = {'#', '#', '#', '#', '#', '#', '#', '#', '#'};
  if (ParseDate(szOut, sText.c_str()) == 0) FUZZ_CHECK(IsDateText(szOut));
  return 0;
}
