#include "search/deliver/jsonlist.h"

#include <cstdio>
#include <cstring>

#include "common/limitstop.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/keycodec.h"
#include "search/deliver/outbuf.h"
#include "search/module.h"

namespace {

// Keys read ahead of the line written: their lines are fetched into the
// cache meanwhile, as the key order is not the store's.
constexpr int KEYS_AHEAD = 16;

struct AheadKey {
  JSONKEY key;
  bool fRead;
  char szKey[KEY_MAX + 1];  // as it stands, for the log
};

}  // namespace

long WriteJsonList(Selection* pSel, const JsonStore& lines) {
  index_entry entry{};
  if (pSel->LastKey(&entry) != 1) Terminate("last_key error", MODULE, __LINE__);
  AheadKey aAhead[KEYS_AHEAD];
  int iFirst = 0, cAhead = 0;
  bool fMore = true;  // entry holds a key not yet read ahead
  long cObjects = 0;
  for (;;) {
    while (fMore && cAhead < KEYS_AHEAD) {
      AheadKey& ahead = aAhead[(iFirst + cAhead) % KEYS_AHEAD];
      ahead.key = JSONKEY{};
      ahead.fRead = ParseJsonKey(entry.szKey, &ahead.key);
      if (ahead.fRead) lines.Prefetch(ahead.key.lLineOfs, static_cast<size_t>(ahead.key.cbLine));
      strcpy(ahead.szKey, entry.szKey);
      ++cAhead;
      fMore = pSel->PrevKey(&entry) == 1;
    }
    if (cAhead == 0) break;
    StopIfLimitReached();
    const AheadKey& ahead = aAhead[iFirst];
    if (!ahead.fRead ||
        !lines.Put(ahead.key.lLineOfs, static_cast<size_t>(ahead.key.cbLine), stdout)) {
      LogMsg(LOG_FILE, 0, "Bad key in index file:", ahead.szKey, MODULE, __LINE__);
      Terminate("Bad key in index file", MODULE, __LINE__);
    }
    iFirst = (iFirst + 1) % KEYS_AHEAD;
    --cAhead;
    ++cObjects;
  }
  StopIfLimitReached();
  return cObjects;
}

void WriteJsonSummary(long cObjects, bool fTruncated) {
  char ach[80];
  char* pch = PutText(ach, "{\"count\":", 9);
  pch = PutDecimal(pch, cObjects);
  pch = fTruncated ? PutText(pch, ",\"truncated\":true}\n", 19)
                   : PutText(pch, ",\"truncated\":false}\n", 20);
  fwrite(ach, 1, static_cast<size_t>(pch - ach), stdout);
}
