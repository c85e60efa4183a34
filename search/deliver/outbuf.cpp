/*
 * Puts standard output on a static buffer, unless it is a terminal.
 */
#include "search/deliver/outbuf.h"

#include <unistd.h>

#include <cstdio>

OutState gOut;

void BufferStdout() {
  if (isatty(STDOUT_FILENO)) return;
  setvbuf(stdout, gOut.achStdout, _IOFBF, sizeof gOut.achStdout);
}
