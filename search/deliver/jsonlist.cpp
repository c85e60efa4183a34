#include "search/deliver/jsonlist.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/limitstop.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/keycodec.h"
#include "search/deliver/outbuf.h"
#include "search/module.h"

long WriteJsonList(Selection* pSel, int fdList) {
  struct stat st {};
  if (fdList < 0 || fstat(fdList, &st) != 0 || st.st_size <= 0)
    Terminate("Could not read the listing file", MODULE, __LINE__);
  const auto cbList = static_cast<size_t>(st.st_size);
  // Read in key order, which is not the file's: mapped, the lines are
  // copied from the page cache with no read call each.
  void* pv = mmap(nullptr, cbList, PROT_READ, MAP_PRIVATE, fdList, 0);
  if (pv == MAP_FAILED) Terminate("Could not read the listing file", MODULE, __LINE__);
  const char* const pchList = static_cast<const char*>(pv);
  index_entry entry{};
  if (pSel->LastKey(&entry) != 1) Terminate("last_key error", MODULE, __LINE__);
  long cObjects = 0;
  do {
    StopIfLimitReached();
    JSONKEY key{};
    if (!ParseJsonKey(entry.szKey, &key) ||
        static_cast<unsigned long long>(key.lLineOfs) + static_cast<size_t>(key.cbLine) > cbList) {
      munmap(pv, cbList);
      LogMsg(LOG_FILE, 0, "Bad key in index file:", entry.szKey, MODULE, __LINE__);
      Terminate("Bad key in index file", MODULE, __LINE__);
    }
    fwrite(pchList + key.lLineOfs, 1, static_cast<size_t>(key.cbLine), stdout);
    ++cObjects;
  } while (pSel->PrevKey(&entry) == 1);
  munmap(pv, cbList);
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
