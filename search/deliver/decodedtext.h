// -Ot: the decoded text of each selected message, as the field tests saw
// it, on standard output, in the order the scan selects them:
//   "==> <base> at offset <n>: <what>\n"   <what> is "decoded" or "nothing
//                                          to decode, the stored text"
//   the decoded text (header lines, an empty line, the body), each line
//   ending in LF
//   "\n"
// Made from the tested part of the message (its first 64 KiB at most), so
// it shows what the criteria were matched against besides the stored
// bytes. Nothing else goes to standard output: records, reports and
// "nothing found" go to standard error, as with the mbox.
#pragma once

#include <cstdio>

#include "search/decode/decode.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"

class DecodedTextSink : public MessageSink {
 public:
  DecodedTextSink(const Selection* pSel, FILE* pfOut) : pSel_(pSel), pfOut_(pfOut) {}
  // Writes the message's decoded text at once; stops the run when the
  // write fails.
  void Take(const FOUNDMSG& msg) override;

 private:
  const Selection* pSel_;
  FILE* pfOut_;
  MimeDecoder dec_;
};
