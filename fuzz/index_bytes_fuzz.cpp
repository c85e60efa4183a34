// The index opened over arbitrary bytes: the input is an index file as it
// might be found on disk after a crash or a tampering. The file is opened,
// checked, walked both ways, searched, added to, deleted from and closed.
// A damaged file may end the run through the index's fatal I/O path (here a
// hook that unwinds, in place of exit(1)); it must never crash, hang or
// touch memory outside the index's buffers. A file that the consistency
// check passes must also walk the same entries both ways.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "btree/btree.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int WALK_MAX = 4000;  // more entries than eight blocks can hold

index_entry Entry(const char* pszKey, int32_t lRecPtr) {
  index_entry e;
  memset(&e, 0, sizeof e);
  e.lRecPtr = lRecPtr;
  snprintf(e.szKey, sizeof e.szKey, "%s", pszKey);
  return e;
}

using Walk = std::vector<std::pair<std::string, int32_t>>;

Walk Forward(index_descriptor* pix) {
  Walk w;
  index_entry e = Entry("", 0);
  for (int r = first_key(&e, pix); r == 1 && w.size() < WALK_MAX; r = next_key(&e, pix))
    w.emplace_back(e.szKey, e.lRecPtr);
  return w;
}

Walk Backward(index_descriptor* pix) {
  Walk w;
  index_entry e = Entry("", 0);
  for (int r = last_key(&e, pix); r == 1 && w.size() < WALK_MAX; r = prev_key(&e, pix))
    w.emplace_back(e.szKey, e.lRecPtr);
  return w;
}

void Exercise(index_descriptor* pix) {
  bool fSound = check_index(pix) == 0;
  Walk f = Forward(pix);
  Walk b = Backward(pix);
  if (fSound) {
    Walk r(b.rbegin(), b.rend());
    FUZZ_CHECK(f == r);
    for (size_t i = 1; i < f.size(); ++i) FUZZ_CHECK(f[i - 1].first <= f[i].first);
  }
  static const char* const apszKey[] = {"", "a", "m", "zzzz", "\x7f\xff"};
  for (const char* pszKey : apszKey) {
    index_entry e = Entry(pszKey, 0);
    find_key(&e, pix);
    e = Entry(pszKey, 0);
    if (locate_key(&e, pix) != BT_END) next_key(&e, pix);
  }
  // Changes: new entries (with splits), then deletion of what was found.
  for (int i = 0; i < 24; ++i) {
    char szKey[KEY_MAX + 1];
    snprintf(szKey, sizeof szKey, "%03d%0*d", i * 37 % 100, 60 + i, i);
    index_entry e = Entry(szKey, i);
    add_key(&e, pix);
  }
  for (size_t i = 0; i < f.size() && i < 16; ++i) {
    index_entry e = Entry(f[i].first.c_str(), f[i].second);
    delete_key(&e, pix);
  }
  if (fSound) {
    // A sound file stays sound through the changes.
    std::string sReport;
    int iCheck = check_index(pix, &sReport);
    if (iCheck != 0) printf("%s", sReport.c_str());
    FUZZ_CHECK(iCheck == 0);
  }
  close_index(pix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  std::string sPath = fuzz::WriteScratch("found.idx", pb, cb);
  index_descriptor ix;
  try {
    if (open_index(sPath.c_str(), &ix, 1) == 1) Exercise(&ix);
  } catch (const fuzz::Stopped& s) {
    FUZZ_CHECK(s.iCode == 1);  // the fatal I/O path and nothing else
    // The process would have ended here: let the file go as the exit would.
    if (ix.iHandle >= 0) ::close(ix.iHandle);
  }
  fuzz::ResetAll();
  return 0;
}
