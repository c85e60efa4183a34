// What fandrel serves: one whole live message of a real Yarn message base,
// exactly the range a listing link names, nothing else (docs/message-base.md):
//   the file   a regular file named *.8x or *.9x (either case) with no
//              path component below the root that begins with '.'
//   the head   version 9: bytes 4-7 hold 8 and bytes 8-11 hold 0; version 8:
//              the first length fits in the file and bytes 4-7 begin a
//              header line
//   the range  version 9: the usage in the wrapper just before start equals
//              size (a deleted record has usage 0); version 8: the length
//              just before start equals size; and it lies inside the file
#pragma once

#include <cstdint>

// The name below the root (PathBelowRoot) may be served.
bool ServableName(const char* pszBelowRoot);

// Null when [lStart, lStart + lSize) of the base open on fd is one whole
// live message, else why not (for the log only: the answer never says).
const char* RangeRefusal(int fd, int64_t lStart, int64_t lSize);
