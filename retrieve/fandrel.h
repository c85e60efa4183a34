// fandrel: the retrieval CGI. A GET query FILE, START, SIZE (decimal) names
// one message of a message-base file; its bytes are sent inside a <pre>
// element with '"', '&', '<' and '>' written as entities. Only whole live
// messages of bases whose real path lies inside MSGBASE_ROOT are served
// (retrieve/msgcheck.h); every other request gets "No such message".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/cgiform.h"

constexpr size_t FANDREL_INBUF_SIZE = 65536;

struct FandrelState {
  const char* pszFile = nullptr;  // FILE, or null
  int32_t lStart = -1;            // START, -1 when absent
  int32_t lSize = 0;              // SIZE, 0 when absent; negative: to the end
  CGIENTRY* pEntries = nullptr;   // the decoded query; pszFile points into it
  char achInBuf[FANDREL_INBUF_SIZE];  // the chunk of the message being sent
};
extern FandrelState gFandrel;

void ResetFandrel();

// The whole request; returns the exit status (0: page sent). Stops end the
// process through Terminate with PageTrailer registered as the trailer.
int FandrelMain();

// Opens the file (inside the root only), checks that the range is one
// whole live message of a base, sends it, closes the file. Anything else:
// a level-100 record that says why, then the stop "No such message".
void SendMessageText(const char* pszPath);

// Reads lSize bytes from lStart of the base open on fd (through the one
// reader of message bytes) and copies them escaped to standard output;
// "Unexpected end of file" stops the run when the file ends first.
void CopyEscaped(int fd);

// The five closing lines of the page, every time it is called.
void PageTrailer();
