/*
 * A line is built in one pass: the string grows by the most the line can take, the pieces are
 * written through a moving pointer, and the unused tail is cut off. The path is encoded apart from
 * this, by a table lookup for each byte. Neither function checks for room as it writes, so the
 * bounds must hold beforehand.
 */
#include "search/deliver/htmlline.h"

#include <cstring>

#include "search/deliver/outbuf.h"

namespace {

// 1 for the bytes a link path carries as they are.
struct Unreserved {
  bool af[256] = {};
  constexpr Unreserved() {
    for (int c = 0; c < 256; c++)
      af[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
  }
};
constexpr Unreserved UNRESERVED;

constexpr char LINK_HEAD[] = " <a href=\"/cgi-bin/fandrel.exe?file=";
constexpr char LINK_START[] = "&start=";
constexpr char LINK_SIZE[] = "&size=";
constexpr char LINK_TEXT[] = "\">";
constexpr char LINE_END[] = "</a>\n";

constexpr size_t Len(const char* psz) { return std::char_traits<char>::length(psz); }

}  // namespace

char* PutPercentEncoded(char* pch, const char* pchPath, size_t cb) {
  static constexpr char achHex[] = "0123456789ABCDEF";
  // Unsigned, since where char is signed a byte of 0x80 or more would index the table below zero;
  // 0xE9 becomes "%E9".
  const auto* pb = reinterpret_cast<const unsigned char*>(pchPath);
  for (size_t i = 0; i < cb; i++) {
    unsigned char b = pb[i];
    if (UNRESERVED.af[b]) {
      *pch++ = static_cast<char>(b);
    } else {
      *pch++ = '%';
      *pch++ = achHex[b >> 4];
      *pch++ = achHex[b & 0x0f];
    }
  }
  return pch;
}

void AppendHtmlLine(std::string* ps, int iLine, const char* pszDate, const std::string& sLinkPath,
                    int32_t lOfs, const char* pszSize, const char* pszText) {
  size_t cbDate = strlen(pszDate), cbPath = sLinkPath.size(), cbSize = strlen(pszSize),
         cbText = strlen(pszText);
  // Counts both numbers at full width and the dot and blank after the first; a piece added below
  // must be counted here too.
  size_t cbMost = DECIMAL_MAX + 2 + cbDate + Len(LINK_HEAD) + cbPath + Len(LINK_START) +
                  DECIMAL_MAX + Len(LINK_SIZE) + cbSize + Len(LINK_TEXT) + cbText + Len(LINE_END);
  size_t cbOld = ps->size();
  ps->resize(cbOld + cbMost);
  // Taken after the resize, which may move the buffer.
  char* pchStart = ps->data() + cbOld;
  char* pch = PutDecimalRight(pchStart, iLine, 4);
  *pch++ = '.';
  *pch++ = ' ';
  pch = PutText(pch, pszDate, cbDate);
  pch = PutText(pch, LINK_HEAD, Len(LINK_HEAD));
  pch = PutText(pch, sLinkPath.data(), cbPath);
  pch = PutText(pch, LINK_START, Len(LINK_START));
  pch = PutDecimal(pch, lOfs);
  pch = PutText(pch, LINK_SIZE, Len(LINK_SIZE));
  pch = PutText(pch, pszSize, cbSize);
  pch = PutText(pch, LINK_TEXT, Len(LINK_TEXT));
  pch = PutText(pch, pszText, cbText);
  pch = PutText(pch, LINE_END, Len(LINE_END));
  ps->resize(cbOld + static_cast<size_t>(pch - pchStart));
}
