// Where the scanner hands each selected message: a sink that the run driver
// sets once for the run (the HTML key, or the group choice and the SOUP key)
// and that tests replace with their own. What a sink is given lives in the
// scanner's buffer and is valid only during the call.
#pragma once

#include <cstdint>

#include "search/match/headerwalk.h"

// One selected message.
struct FOUNDMSG {
  const MSGVIEW* pView;  // what the field tests found in it
  const char* pchText;   // its tested text (the first MSG_BUF bytes at most),
  uint32_t cbGot;        // with a NUL at pchText[cbGot]
  int32_t cbMsg;         // message size
  int32_t lMsgOfs;       // message offset in its file
  int iFileNo;           // its file's number in the run
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Take(const FOUNDMSG& msg) = 0;
};
