// The switch reader on any argument vector: the input's bytes split at NULs
// are the elements after argv[0]; the first byte says whether the run is a
// CGI one (the front end set HTML mode before) and where the log threshold
// starts. Stops unwind through the stop hook. Checks on a normal return:
// the option state keeps its invariants (each criterion plain or compiled,
// never both; negation only on plain text; case-blind text upper-cased;
// dates eight characters within the range; a file named, none starting with
// '-'; the expressions within the run's atom budget, and none with a
// back-reference in a CGI run); on a stop: one of the documented exit codes.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "fuzz/fuzz_support.h"
#include "search/front/rundesc.h"
#include "search/match/regextext.h"

namespace {

constexpr int ARGS_MAX = 64;

// Dates are checked for length and range only, byte by byte: "2030-1-1"
// passes as it stands, and the date test compares it the same way.
void CheckDate(const char* psz) {
  if (psz[0] == '\0') return;
  FUZZ_CHECK(strlen(psz) == 8);
  FUZZ_CHECK(memcmp(psz, "19700000", 8) >= 0 && memcmp(psz, "21000000", 8) <= 0);
}

void CheckOptions(const RunDesc& desc) {
  const Criteria& crit0 = desc.crit;
  bool fAny = false;
  for (int i = 0; i < NUM_CRIT; ++i) {
    const SRCHCRIT& crit = crit0.aCrit[i];
    if (!crit.Active()) continue;
    fAny = true;
    FUZZ_CHECK(!(crit.pPat && crit.pRegex));
    FUZZ_CHECK((crit.pRegex != nullptr) == (crit.fRegex == 1));
    FUZZ_CHECK(!(crit.fNot && crit.fRegex));
    if (crit.pPat) {
      FUZZ_CHECK(crit.cbPat > 0 && static_cast<size_t>(crit.cbPat) == strlen(crit.pPat.get()));
      if (!crit.fCase)
        for (const char* p = crit.pPat.get(); *p; ++p) FUZZ_CHECK(!islower(static_cast<unsigned char>(*p)));
    }
  }
  static const int aiHdrOfCrit[NUM_CRIT] = {-1, HDR_FROM, -1, HDR_NEWSGROUPS, HDR_RETURNPATH,
                                            HDR_SUBJECT, -1};
  for (int i = 0; i < NUM_CRIT; ++i)
    if (crit0.aCrit[i].Active() && aiHdrOfCrit[i] >= 0) {
      FUZZ_CHECK(crit0.afHdrNeed[aiHdrOfCrit[i]]);
      FUZZ_CHECK(crit0.fHdrScan);
    }
  if (crit0.aCrit[CRIT_BODY].Active() || crit0.aCrit[CRIT_HEADER].Active()) FUZZ_CHECK(crit0.fSplit);
  if (fAny) FUZZ_CHECK(crit0.fTest);
  CheckDate(crit0.szStartDate);
  CheckDate(crit0.szEndDate);
  if (crit0.szStartDate[0] || crit0.szEndDate[0]) FUZZ_CHECK(crit0.afHdrNeed[HDR_DATE] && crit0.fTest);
  FUZZ_CHECK(!desc.nsargv.empty());
  for (const char* psz : desc.nsargv) FUZZ_CHECK(psz != nullptr && psz[0] != '-');
  // Whatever reached the compiler stayed within the run's budget, and a web
  // search compiled no back-reference.
  FUZZ_CHECK(desc.cRegexAtoms <= REGEX_ATOMS_MAX);
  for (const SRCHCRIT& crit : crit0.aCrit)
    if (crit.pRegex && crit.pRegex->Text() && desc.fCgi)
      FUZZ_CHECK(!HasBackReference(crit.pRegex->Text()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  fuzz::ByteReader in(pb, cb);
  uint8_t bWay = in.Byte();
  RunDesc desc;
  if (bWay & 1) {
    desc.fCgi = 1;
    desc.fQuiet = 1;
    desc.iOutMode = OUT_HTML;
  }
  if (bWay & 2) gLog.ulLogLevel = LOG_TRACE;

  // Each element its own heap block of exactly its size, so a read past an
  // element's NUL is caught.
  std::vector<std::string> asArgs{"zelk"};
  while (!in.Empty() && asArgs.size() < ARGS_MAX) asArgs.push_back(in.Text());
  std::vector<char*> argv;
  for (const std::string& s : asArgs) {
    char* psz = new char[s.size() + 1];
    memcpy(psz, s.c_str(), s.size() + 1);
    argv.push_back(psz);
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(asArgs.size());

  try {
    ReadSwitches(argc, argv.data(), &desc);
    CheckOptions(desc);
  } catch (const fuzz::Stopped& s) {
    if (argc < 2 && !desc.fCgi)
      FUZZ_CHECK(s.iCode == 1);  // the usage text
    else
      FUZZ_CHECK(s.iCode == 3 || (s.iCode > 0 && s.iCode < 32));  // or regcomp's code
  }
  fuzz::ResetAll();
  for (char* psz : argv) delete[] psz;
  return 0;
}
