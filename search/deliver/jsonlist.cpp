#include "search/deliver/jsonlist.h"

#include <cstdio>

#include "common/limitstop.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/keycodec.h"
#include "search/deliver/outbuf.h"
#include "search/module.h"

long WriteJsonList(Selection* pSel, const JsonStore& lines) {
  index_entry entry{};
  if (pSel->LastKey(&entry) != 1) Terminate("last_key error", MODULE, __LINE__);
  long cObjects = 0;
  do {
    StopIfLimitReached();
    JSONKEY key{};
    if (!ParseJsonKey(entry.szKey, &key) ||
        !lines.Put(key.lLineOfs, static_cast<size_t>(key.cbLine), stdout)) {
      LogMsg(LOG_FILE, 0, "Bad key in index file:", entry.szKey, MODULE, __LINE__);
      Terminate("Bad key in index file", MODULE, __LINE__);
    }
    ++cObjects;
  } while (pSel->PrevKey(&entry) == 1);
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
