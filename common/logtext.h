// The text of a log record as it is written: always one line, and safe to
// show in a terminal or an editor. Valid UTF-8 stays as it is, except what
// could split the line or change how it displays:
//   LF, CR                 \n, \r
//   other C0 controls, DEL \xHH  (TAB stays)
//   C1 controls U+0080-009F, line and paragraph separators U+2028-2029 and
//   the bidirectional controls U+061C, U+200E-200F, U+202A-202E,
//   U+2066-2069            \u{XXXX}
//   any byte that is not part of valid UTF-8 (a Latin-1 text, a cut
//   sequence, an overlong form, a surrogate)   \xHH
#pragma once

#include <string>

// Appends the NUL-terminated text to *pLine in that form.
void AppendLogText(std::string* pLine, const char* psz);
