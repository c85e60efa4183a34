// The HTML key of a selected message: the date text, the file number and
// size, and the readable excerpts that the result page shows.
#include "search/deliver/htmlkeysink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree/btree.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/deliver/keycodec.h"

void AddHtmlKey(const FOUNDMSG& msg, Selection* pSel, int fEcho) {
  char achKey[HTML_KEY_BUF];
  const MSGVIEW& view = *msg.pView;
  int cbKey = FormatHtmlKey(achKey, view.szDateText, msg.iFileNo, msg.cbMsg, view.pchSubjectVal,
                            view.cbSubjectVal, view.pchFromVal, view.cbFromVal,
                            view.pchGroupsVal, view.cbGroupsVal);
  if (cbKey > KEY_CUT) {
    char szText[64];
    snprintf(szText, sizeof szText, "Truncated a key of length %d", cbKey);
    LogMsg(LOG_PROGRESS, fEcho, szText, "", MODULE, __LINE__);
    cbKey = HtmlKeyCut(achKey, cbKey);
  }
  index_entry entry{};
  memcpy(entry.szKey, achKey, cbKey);
  entry.szKey[cbKey] = '\0';
  entry.lRecPtr = msg.lMsgOfs;
  if (pSel->AddKey(&entry) != 1)
    Terminate("Could not add key to index file", MODULE, __LINE__);
}

void HtmlKeySink::Take(const FOUNDMSG& msg) { AddHtmlKey(msg, pSel_, fEcho_); }
