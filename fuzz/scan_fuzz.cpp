// The scanner on any bytes as a message-base file, with the field tests on.
// The first byte picks the output mode (HTML or SOUP keys, so the key
// builders and the group choice run too), -U, a size limit and one of a few
// sets of criteria, read by the switch reader as a command line would give
// them; the rest is the file. Each selected message becomes a key in a real
// selection index. Checks: the scan never stops the run on a regular file;
// the index holds one entry per selected message, each key at most 119
// bytes, each message offset inside the file and the index consistent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btree/btree.h"
#include "common/log.h"
#include "fuzz/fuzz_support.h"
#include "search/deliver/soupkeysink.h"
#include "search/deliver/htmlkeysink.h"
#include "search/front/rundesc.h"
#include "search/front/run.h"
#include "search/deliver/soup.h"

namespace {

// Criteria sets: plain and case-blind text, negation, expressions on the
// header lines, the body and the whole text, and date limits.
const std::vector<std::vector<const char*>> aaCrit = {
    {"-ds", "19900101"},
    {"-s\\re:", "-ffoo", "-de", "20301231"},
    {"-b:^[a-z]+$", "-h!X-Spam", "-n\\comp"},
    {"-w\\:mail|news", "-pbang", "-s!zzz", "-ds", "19700101", "-de", "21000000"},
};

constexpr char NEWSRC[] =
    "comp.lang.c: 1-200\n"
    "alt.test!\n"
    "  misc.misc : 1\n"
    "news.admin.misc:\n";

RunDesc ApplySwitches(uint8_t bWay) {
  std::vector<std::string> asArgs{"zelk"};
  for (const char* psz : aaCrit[(bWay >> 4) % aaCrit.size()]) asArgs.push_back(psz);
  if (bWay & 2) asArgs.push_back("-U");
  if (bWay & 4) asArgs.push_back("-G" + std::to_string(64 * ((bWay >> 3) & 1) + 40));
  if (bWay & 1) asArgs.push_back("-Oh");
  asArgs.push_back("base");
  std::vector<char*> argv;
  for (std::string& s : asArgs) argv.push_back(s.data());
  argv.push_back(nullptr);
  RunDesc desc;
  ReadSwitches(static_cast<int>(asArgs.size()), argv.data(), &desc);
  ForceOptions(&desc, desc.iOutMode != OUT_SOUP);  // as the listing modes do
  return desc;
}

void CheckIndex(Selection* pSel, size_t cbFile) {
  FUZZ_CHECK(check_index(&pSel->ixSel) == 0);
  long cEntries = 0;
  index_entry e{};
  for (int r = first_key(&e, &pSel->ixSel); r == 1; r = next_key(&e, &pSel->ixSel)) {
    ++cEntries;
    FUZZ_CHECK(strlen(e.szKey) <= KEY_MAX && e.szKey[0] != '\0');
    FUZZ_CHECK(e.lRecPtr >= 0 && static_cast<size_t>(e.lRecPtr) <= cbFile);
  }
  FUZZ_CHECK(cEntries == pSel->cMsgsFound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  fuzz::ByteReader in(pb, cb);
  uint8_t bWay = in.Byte();
  std::string sBase = in.Rest();
  std::string sPath = fuzz::WriteScratch(
      "base", reinterpret_cast<const uint8_t*>(sBase.data()), sBase.size());
  std::string sIndex = fuzz::ScratchPath("sel.idx");

  const RunDesc desc = ApplySwitches(bWay);
  FilePtr pfNewsrc(fmemopen(const_cast<char*>(NEWSRC), sizeof NEWSRC - 1, "r"));
  FUZZ_CHECK(pfNewsrc != nullptr);
  // The run's own state, with the sink of the output mode the driver sets.
  SearchRun run;
  Selection& sel = run.sel;
  HtmlKeySink htmlSink(&sel, !desc.fQuiet);
  SoupKeySink soupSink(&sel, pfNewsrc.get());
  MessageSink* pSink = desc.iOutMode == OUT_HTML ? static_cast<MessageSink*>(&htmlSink) : &soupSink;
  FUZZ_CHECK(make_index(sIndex.c_str(), &sel.ixSel, 1) == 1);
  gIndex.fIndexMade = 1;
  gIndex.pixSel = &sel.ixSel;
  try {
    sel.asFiles.push_back(sPath);
    const ScanReport report(desc.fQuiet, desc.iOutMode == OUT_SOUP, desc.fHexOfs);
    SearchFile(desc, report, &run, pSink, 0);
    CheckIndex(&sel, sBase.size());
  } catch (const fuzz::Stopped& s) {
    printf("the scan stopped with code %d\n", s.iCode);
    FUZZ_CHECK(!"a damaged base must not stop the run");
  }
  close_index(&sel.ixSel);
  fuzz::ResetAll();  // closes the newsrc stream
  return 0;
}
