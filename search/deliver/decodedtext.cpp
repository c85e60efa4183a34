/*
 * Each message is decoded and written while the scan still holds it, so this sink adds no key to
 * the selection.
 */
#include "search/deliver/decodedtext.h"

#include "common/stop.h"
#include "search/module.h"

void DecodedTextSink::Take(const FOUNDMSG& msg) {
  const auto cb = static_cast<int32_t>(msg.cbGot);
  const bool fDecoded = NeedsDecoding(msg.pchText, cb) != 0;
  dec_.Decode(msg.pchText, cb);
  const char* pszFile = pSel_->FileName(msg.iFileNo);
  fprintf(pfOut_, "==> %s at offset %ld: %s\n", pszFile != nullptr ? pszFile : "?",
          static_cast<long>(msg.lMsgOfs),
          fDecoded ? "decoded" : "nothing to decode, the stored text");
  fwrite(dec_.Text(), 1, static_cast<size_t>(dec_.Size()), pfOut_);
  // Ends an unfinished last line, so that the next LF makes a blank line; empty text needs none.
  if (dec_.Size() > 0 && dec_.Text()[dec_.Size() - 1] != '\n') fputc('\n', pfOut_);
  fputc('\n', pfOut_);
  if (ferror(pfOut_)) Terminate("error writing the decoded text", MODULE, __LINE__);
}
