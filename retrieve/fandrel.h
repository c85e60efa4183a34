// fandrel: the retrieval CGI. A GET query FILE, START, SIZE names a byte
// range of a message-base file; the bytes are sent inside a <pre> element
// with '"', '&', '<' and '>' written as entities.
#pragma once

#include <cstdint>
#include <cstdio>

struct FandrelState {
  const char* pszFile = nullptr;  // FILE, or null
  int32_t lStart = -1;            // START, -1 when absent
  int32_t lSize = 0;              // SIZE, 0 when absent
};
extern FandrelState gFandrel;

void ResetFandrel();

// The whole request; returns the exit status.
int FandrelMain();
void SendMessageText(const char* pszPath);
void CopyEscaped(FILE* pf);
void PageTrailer();
