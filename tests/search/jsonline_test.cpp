// The pieces of a JSON object that read many bytes per listed message: the
// id fields found in a header and the text escaped as a JSON string, each
// held to a plain line-by-line (byte-by-byte) model on random input of
// every length, so that the steps of sixteen bytes and their ends agree
// with the rule.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/deliver/jsonline.h"
#include "search/deliver/jsontext.h"

namespace {

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

// The rule, one line at a time: the first field of each name (any case);
// its value runs on over the lines that start with a blank; the header
// ends at a line that is empty (LF or CR LF) or at the end of the bytes.
IDFIELDS ModelIdFields(const std::string& s) {
  IDFIELDS ids;
  const char* apszName[3] = {"message-id:", "in-reply-to:", "references:"};
  const char** appch[3] = {&ids.pchMessageId, &ids.pchInReplyTo, &ids.pchReferences};
  int32_t* apcb[3] = {&ids.cbMessageId, &ids.cbInReplyTo, &ids.cbReferences};
  int iOpen = -1;
  size_t i = 0;
  while (i < s.size()) {
    const size_t iLf = s.find('\n', i);
    const size_t iNext = iLf == std::string::npos ? s.size() : iLf + 1;
    if (s[i] == '\n' || (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) break;
    if (s[i] == ' ' || s[i] == '\t') {
      if (iOpen >= 0) *apcb[iOpen] = static_cast<int32_t>(s.data() + iNext - *appch[iOpen]);
    } else {
      iOpen = -1;
      for (int k = 0; k < 3; ++k) {
        const std::string sName = apszName[k];
        if (*appch[k] != nullptr || s.size() - i < sName.size()) continue;
        bool fSame = true;
        for (size_t j = 0; j < sName.size(); ++j) fSame = fSame && Lower(s[i + j]) == sName[j];
        if (!fSame) continue;
        iOpen = k;
        *appch[k] = s.data() + i + sName.size();
        *apcb[k] = static_cast<int32_t>(iNext - i - sName.size());
      }
    }
    i = iNext;
  }
  return ids;
}

TEST(IdFields, AsTheLineByLineRuleOnRandomHeaders) {
  // Lines that look like the fields, or nearly, or not at all; blanks that
  // continue them; CRs; empty lines, which end the header.
  const std::vector<std::string> asLine = {
      "Message-ID: <a1@b>\n",  "message-id:<x@y>\n",     "MESSAGE-ID: <C@D>\r\n",
      "Message-Id <no@colon>\n", "In-Reply-To: <r@s>\n",   "in-reply-to:\n",
      "References: <p@q>\n",   "REFERENCES: <m@n> <o@p>\n", "Reply-To: someone\n",
      " <cont@inued>\n",       "\t<tab@bed>\n",           "Mime-Version: 1.0\n",
      "Received: from a by b with a rather long line of text\n", "Path: x!y!z\n",
      "\r no LF after this CR\n", "i\n",                    "m",
      "\n",                    "\r\n",                    "Subject: body after\n"};
  std::mt19937 rng(27);
  for (int iCase = 0; iCase < 20000; ++iCase) {
    std::string s;
    const int cLines = static_cast<int>(rng() % 12);
    for (int i = 0; i < cLines; ++i) {
      s += asLine[rng() % asLine.size()];
      if (rng() % 4 == 0) s += std::string(rng() % 20, 'x');  // lengths across the steps
    }
    if (!s.empty() && rng() % 3 == 0) s.resize(rng() % s.size());  // cut anywhere
    SCOPED_TRACE(s);
    IDFIELDS got;
    FindIdFields(s.data(), static_cast<int32_t>(s.size()), &got);
    const IDFIELDS want = ModelIdFields(s);
    EXPECT_EQ(got.pchMessageId, want.pchMessageId);
    EXPECT_EQ(got.cbMessageId, want.cbMessageId);
    EXPECT_EQ(got.pchInReplyTo, want.pchInReplyTo);
    EXPECT_EQ(got.cbInReplyTo, want.cbInReplyTo);
    EXPECT_EQ(got.pchReferences, want.pchReferences);
    EXPECT_EQ(got.cbReferences, want.cbReferences);
    if (HasFailure()) break;
  }
}

// The rule, a byte at a time: '"' and '\\' escaped with a backslash,
// control bytes and DEL as \u00xx, valid UTF-8 kept, every other byte
// U+FFFD.
std::string ModelJsonText(const std::string& s) {
  std::string sOut;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '"' || b == '\\') {
      sOut += '\\';
      sOut += static_cast<char>(b);
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      static const char achHex[] = "0123456789abcdef";
      sOut += "\\u00";
      sOut += achHex[b >> 4];
      sOut += achHex[b & 15];
      ++i;
    } else if (b < 0x80) {
      sOut += static_cast<char>(b);
      ++i;
    } else {
      // Decode one character; shortest form, no surrogate, at most U+10FFFF.
      size_t cb = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      uint32_t cp = cb ? b & (0x7F >> cb) : 0;
      bool fOk = cb != 0 && i + cb <= s.size();
      for (size_t j = 1; fOk && j < cb; ++j) {
        const auto c = static_cast<unsigned char>(s[i + j]);
        fOk = (c & 0xC0) == 0x80;
        cp = cp << 6 | (c & 0x3F);
      }
      const uint32_t cpMin = cb == 2 ? 0x80 : cb == 3 ? 0x800 : 0x10000;
      fOk = fOk && cp >= cpMin && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (fOk) {
        sOut += s.substr(i, cb);
        i += cb;
      } else {
        sOut += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return sOut;
}

TEST(JsonText, AsTheByteByByteRuleOnRandomText) {
  // Mostly plain runs of every length, with the bytes that need a look.
  const std::vector<std::string> asPiece = {
      "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\x80", "\xff", "\xC3\xA9", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "=?", " ", "~"};
  std::mt19937 rng(2027);
  for (int iCase = 0; iCase < 20000; ++iCase) {
    std::string s;
    const int cPieces = static_cast<int>(rng() % 6);
    for (int i = 0; i < cPieces; ++i) {
      s += std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
      s += asPiece[rng() % asPiece.size()];
    }
    SCOPED_TRACE(s);
    std::string sGot(JSON_ESCAPE_MAX * s.size() + 2, '\0');
    sGot.resize(static_cast<size_t>(PutJsonString(sGot.data(), s.data(), s.size()) - sGot.data()));
    ASSERT_EQ(sGot, "\"" + ModelJsonText(s) + "\"");
  }
}

}  // namespace
