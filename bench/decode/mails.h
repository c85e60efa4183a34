// The mails of the decoder benchmarks, made at start-up: about 60 KiB of
// generated text in each charset family (letters the charset has, between
// ASCII words, blanks and line breaks), in each transfer encoding, plain
// and as HTML. Shared by bench_decode.cpp and bench_gmime.cpp.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/decode/decode.h"

namespace mails {

// Makes reproducible test mails in memory. MakeText draws words from a fixed random sequence,
// using letters that iconv can express in the target charset, and returns the text in that
// charset. Base64 and QuotedPrintable then apply a transfer encoding, Mail puts header fields in
// front, and Make collects the results as named cases plus a few bare texts. Make takes no input
// and keeps nothing between calls, so both programs decode the same bytes.
constexpr size_t TEXT_BYTES = 60000;  // stored body bytes, under the 64 KiB the field tests see

inline std::string Utf8(uint32_t cp) {
  char ach[4];
  TextOut out(ach, 4);
  out.PutCodePoint(cp);
  return std::string(ach, static_cast<size_t>(out.Size()));
}

// One character converted to the charset, or "" when it has none.
inline std::string Encode(const char* pszCharset, const std::string& sUtf8) {
  iconv_t cd = iconv_open(pszCharset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  // Room for four output bytes per input byte plus escape sequences: a three-byte kanji gets 28,
  // and ISO-2022-JP needs 8, two for the character and three for each of the switches around it.
  std::string sOut(sUtf8.size() * 4 + 16, '\0');
  char* pIn = const_cast<char*>(sUtf8.data());
  size_t cbIn = sUtf8.size();
  char* pOut = sOut.data();
  size_t cbOut = sOut.size();
  size_t r = iconv(cd, &pIn, &cbIn, &pOut, &cbOut);
  // Flushes the shift state: ISO-2022-JP text that ends in kanji needs the sequence that returns
  // to ASCII.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &pOut, &cbOut);
  iconv_close(cd);
  // All or nothing: one character that cannot be converted empties the result for the whole
  // string, so MakeText tests its letters one by one before using them.
  if (r == static_cast<size_t>(-1) || cbIn != 0) return "";
  sOut.resize(sOut.size() - cbOut);
  return sOut;
}

// Text in a script: words of letters from [cpLo, cpHi] that the charset
// has, between ASCII words (share out of 100), blanks and line breaks.
inline std::string MakeText(const char* pszCharset, uint32_t cpLo, uint32_t cpHi, int iShareNative,
                            bool fBlanks) {
  // A constant seed, and mt19937 is defined by the standard, so each call draws from the same
  // sequence.
  std::mt19937 rng(1993);
  std::vector<std::string> asLetter;
  // Wide ranges are sampled rather than tried in full: 0x4E00 to 0x9FA0 spans 20,896, so the step
  // is 1 + 6 = 7. Ranges narrower than 3000 use a step of 1. At most 600 letters are kept.
  for (uint32_t cp = cpLo; cp <= cpHi && asLetter.size() < 600; cp += 1 + (cpHi - cpLo) / 3000) {
    std::string s = Utf8(cp);
    if (!Encode(pszCharset, s).empty()) asLetter.push_back(s);
  }
  static const char* const kAscii[] = {"the",    "message", "base", "search", "offline",
                                       "reader", "news",    "mail", "of",     "and",
                                       "packet", "2002",    "OS/2"};
  std::string sUtf8;
  size_t cbLine = 0;
  std::string sEncoded;
  while (sEncoded.size() < TEXT_BYTES) {
    std::string sWord;
    // A share of 90 takes remainders 0 to 89. With no usable letter the word comes from the ASCII
    // list.
    if (static_cast<int>(rng() % 100) < iShareNative && !asLetter.empty()) {
      for (int n = 2 + static_cast<int>(rng() % 6); n > 0; --n)
        sWord += asLetter[rng() % asLetter.size()];
    } else {
      sWord = kAscii[rng() % (sizeof kAscii / sizeof kAscii[0])];
    }
    sUtf8 += sWord;
    cbLine += sWord.size();
    // cbLine counts the UTF-8 bytes of the words without the blanks, so a line breaks after the
    // word that takes it past 66.
    if (cbLine > 66) {
      sUtf8 += '\n';
      cbLine = 0;
    } else if (fBlanks || rng() % 4 == 0) {
      sUtf8 += ' ';
    }
    // Converting the whole text after each word would be slow, so it is done only when the length
    // falls on 8 of 64 remainders. The text can therefore run somewhat past TEXT_BYTES.
    if (sUtf8.size() % 64 < 8) sEncoded = Encode(pszCharset, sUtf8);
  }
  return Encode(pszCharset, sUtf8);
}

inline std::string Base64(const std::string& s) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sOut;
  for (size_t i = 0; i < s.size(); i += 3) {
    // Three bytes form a 24-bit number, read as four six-bit digits. The casts keep bytes from
    // 0x80 up from being sign-extended. For Ma it is 0x4D6100, giving 19, 22 and 4, hence TWE and
    // one = for the missing byte.
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    sOut += kB64[v >> 18];
    sOut += kB64[(v >> 12) & 63];
    sOut += i + 1 < s.size() ? kB64[(v >> 6) & 63] : '=';
    sOut += i + 2 < s.size() ? kB64[v & 63] : '=';
    // 19 groups of four fill a line of 76; with the newline a line takes 77 bytes, so the
    // remainder is 76 exactly when one is full.
    if (sOut.size() % 77 == 76) sOut += '\n';
  }
  return sOut + "\n";
}

inline std::string QuotedPrintable(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string sOut;
  size_t cbLine = 0;
  for (unsigned char b : s) {
    if (b == '\n') {
      sOut += '\n';
      cbLine = 0;
      continue;
    }
    // Only = and bytes from 0x80 up are escaped, 0xE9 as =E9. Blanks pass as they are, which is
    // enough for MakeText's output because it never puts a blank before a line break.
    std::string sChar = (b >= 0x80 || b == '=') ? std::string{'=', kHex[b >> 4], kHex[b & 15]}
                                                : std::string(1, static_cast<char>(b));
    // 75 leaves room for the = of the soft break within 76. Testing the whole escape at once keeps
    // it from being split across lines.
    if (cbLine + sChar.size() > 75) {
      sOut += "=\n";
      cbLine = 0;
    }
    sOut += sChar;
    cbLine += sChar.size();
  }
  return sOut;
}

inline std::string Crlf(const std::string& s) {
  std::string sOut;
  for (char ch : s) {
    if (ch == '\n') sOut += '\r';
    sOut += ch;
  }
  return sOut;
}

// Quoted-printable as most of it comes: paragraphs wrapped by soft breaks
// into lines of 76, a few escapes (3% of the words have an accented letter).
inline std::string QpLines() {
  std::string s = MakeText("CP1252", 0xC0, 0xFF, 3, true);
  int n = 0;
  for (char& ch : s) {
    // Keeps each eighth line break as a paragraph end and blanks the rest; QuotedPrintable then
    // has to wrap the long lines softly.
    if (ch == '\n' && ++n % 8 != 0) ch = ' ';
  }
  return QuotedPrintable(s);
}

// Ends without the empty line, so that Mail can add its fields; a caller using it directly adds
// the newline itself.
inline const std::string kHeader =
    "Path: news.example.org!not-for-mail\nFrom: Reader <reader@example.org>\n"
    "Newsgroups: comp.os.os2.apps\nSubject: Re: the offline reader and its message base\n"
    "Date: Tue, 20 Apr 1993 10:12:34 GMT\nMessage-ID: <1993Apr20.101234@example.org>\n"
    "MIME-Version: 1.0\n";

inline std::string Mail(const char* pszType, const char* pszCharset, const char* pszCte,
                        const std::string& sBody) {
  std::string s = kHeader + "Content-Type: " + pszType;
  if (pszCharset) s += std::string("; charset=") + pszCharset;
  s += "\n";
  if (pszCte) s += std::string("Content-Transfer-Encoding: ") + pszCte + "\n";
  s += "\n" + sBody;
  // Encoding lengthens a body, 60,000 bytes to about 81,000 in base64, so the cut may fall
  // anywhere, even inside a group or an escape.
  if (s.size() > static_cast<size_t>(DECODE_INPUT_MAX)) s.resize(DECODE_INPUT_MAX);
  return s;
}

inline std::string Html() {
  std::string sText = MakeText("UTF-8", 0xE0, 0xFF, 10, true);
  std::string s = "<html><head><style>td { font: 12px sans-serif }</style></head><body><table>";
  size_t i = 0;
  while (i < sText.size() && s.size() < TEXT_BYTES) {
    // Each piece runs to the first blank at least 40 bytes on, and the next one starts with that
    // blank. Cutting at an ASCII byte never splits a UTF-8 character.
    size_t n = sText.find(' ', i + 40);
    if (n == std::string::npos) n = sText.size();
    s += "<tr><td class=\"c\"><a href=\"http://example.org/x?id=" + std::to_string(i) + "\">" +
         sText.substr(i, n - i) + "</a> &amp; more&nbsp;text &eacute;</td></tr>\n";
    i = n;
  }
  return s + "</table></body></html>\n";
}

// A news article's header as they come in the news base of bench/scan:
// eleven lines, about 800 bytes, no MIME fields.
inline const std::string kNewsHeader =
    "Path: news.example.org!news.other.net!not-for-mail\nFrom: Reader <reader@example.org>\n"
    "Newsgroups: comp.os.os2.apps,comp.os.os2.misc\nSubject: Re: the offline reader and its "
    "message base\n"
    "Date: Tue, 20 Apr 1993 10:12:34 GMT\nOrganization: Example University, Department of "
    "Computing\n"
    "Lines: 42\nMessage-ID: <1993Apr20.101234.12345@example.org>\n"
    "References: <1993Apr19.1@a.org> <1993Apr19.2@b.org>\nNNTP-Posting-Host: host.example.org\n"
    "Xref: news.example.org comp.os.os2.apps:12345 comp.os.os2.misc:6789\n";

// A mailing-list mail's header: a trail of Received lines with their
// continuation lines, list fields, and a Content-Type with a charset; about
// 2.4 KB, as in the mail corpus.
inline std::string MailingListHeader() {
  std::string s = "Return-Path: <list-admin@lists.example.org>\nDelivered-To: reader@example.org\n";
  // Each Received field takes three lines, the later two starting with a tab, which marks them as
  // continuations.
  for (int i = 0; i < 7; ++i)
    s += "Received: from relay" + std::to_string(i) + ".example.net (relay" + std::to_string(i) +
         ".example.net [192.0.2." + std::to_string(10 + i) +
         "])\n\tby mx.example.org (Postfix) with ESMTP id "
         "4E661340D5\n\tfor <reader@example.org>; Mon,  7 Oct 2002 09:30:0" +
         std::to_string(i) + " +0100 (IST)\n";
  return s +
         "From: \"A. Writer\" <writer@example.com>\nTo: list@lists.example.org\n"
         "Subject: Re: [LIST] package dependencies\nMessage-Id: "
         "<20021007083001.GJ16947@example.com>\n"
         "Reply-To: list@lists.example.org\nMime-Version: 1.0\n"
         "Content-Type: text/plain; charset=us-ascii\nContent-Disposition: inline\n"
         "User-Agent: Mutt/1.4i\nSender: list-admin@lists.example.org\nErrors-To: "
         "list-admin@lists.example.org\n"
         "X-Mailman-Version: 1.1\nPrecedence: bulk\nList-Help: "
         "<mailto:list-request@lists.example.org?subject=help>\n"
         "List-Post: <mailto:list@lists.example.org>\n"
         "List-Subscribe: <https://lists.example.org/mailman/listinfo/list>,\n"
         "    <mailto:list-request@lists.example.org?subject=subscribe>\n"
         "List-Id: Example users' list <list.lists.example.org>\n"
         "List-Unsubscribe: <https://lists.example.org/mailman/listinfo/list>,\n"
         "    <mailto:list-request@lists.example.org?subject=unsubscribe>\n"
         "List-Archive: <https://lists.example.org/pipermail/list/>\nDate: Mon, 7 Oct 2002 "
         "09:30:01 +0100\n";
}

struct Case {
  const char* pszName;
  std::string sMsg;
};

struct Mails {
  std::string sAscii;  // ASCII text, for a mail without a charset
  std::string sPlain;  // a typical plain article: header and 2,000 bytes
  std::string sNews;   // a news article: kNewsHeader and 2,000 bytes
  std::string sList;   // a mailing-list mail: MailingListHeader() and 2,000 bytes
  std::string sLatin;  // windows-1252 text, 15% of the words accented
  std::string sUtf8;   // UTF-8 text, half of the words Cyrillic
  std::string sQpLines;  // QpLines()
  // bench_decode.cpp picks entries by index, so new cases belong at the end.
  std::vector<Case> aCase;
};

inline Mails Make() {
  const std::string sLatin = MakeText("CP1252", 0xC0, 0xFF, 15, true);
  const std::string sCyr1251 = MakeText("CP1251", 0x410, 0x44F, 90, true);
  const std::string sKoi8 = MakeText("KOI8-R", 0x410, 0x44F, 90, true);
  const std::string sGreek = MakeText("ISO-8859-7", 0x3B1, 0x3C9, 90, true);
  const std::string sUtf8 = MakeText("UTF-8", 0x410, 0x44F, 50, true);
  const std::string sSjis = MakeText("CP932", 0x4E00, 0x9FA0, 90, false);
  const std::string sEucJp = MakeText("EUC-JP", 0x4E00, 0x9FA0, 90, false);
  const std::string sJis = MakeText("ISO-2022-JP", 0x4E00, 0x9FA0, 90, false);
  const std::string sGbk = MakeText("GB18030", 0x4E00, 0x9FA0, 90, false);
  const std::string sBig5 = MakeText("BIG5-HKSCS", 0x4E00, 0x9FA0, 90, false);
  const std::string sKr = MakeText("CP949", 0xAC00, 0xD7A3, 90, true);
  const std::string sAscii = MakeText("UTF-8", 'a', 'z', 0, true);

  Mails m;
  m.sAscii = sAscii;
  m.sLatin = sLatin;
  m.sUtf8 = sUtf8;
  m.sQpLines = QpLines();
  m.sPlain = kHeader + "\n" + sAscii.substr(0, 2000);
  m.sNews = kNewsHeader + "\n" + sAscii.substr(0, 2000);
  m.sList = MailingListHeader() + "\n" + sAscii.substr(0, 2000);
  // The label in a mail need not be the iconv name the text was made with: CP932 goes out as
  // shift_jis, CP949 as euc-kr, GB18030 as gbk. CP1252 can go out as iso-8859-1 because both give
  // U+00C0 to U+00FF the same bytes. The multipart case takes only 25,000 and 20,000 bytes of its
  // texts, so both parts together stay near 60,000 bytes once encoded.
  m.aCase = {
      {"identity/us-ascii", Mail("text/plain", "us-ascii", nullptr, sAscii)},
      {"identity/utf-8", Mail("text/plain", "utf-8", "8bit", sUtf8)},
      {"qp/windows-1252",
       Mail("text/plain", "iso-8859-1", "quoted-printable", QuotedPrintable(sLatin))},
      {"qp/utf-8", Mail("text/plain", "utf-8", "quoted-printable", QuotedPrintable(sUtf8))},
      {"base64/utf-8", Mail("text/plain", "utf-8", "base64", Base64(sUtf8))},
      {"base64/windows-1251", Mail("text/plain", "windows-1251", "base64", Base64(sCyr1251))},
      {"8bit/windows-1252", Mail("text/plain", "iso-8859-1", "8bit", sLatin)},
      {"8bit/windows-1251", Mail("text/plain", "windows-1251", "8bit", sCyr1251)},
      {"8bit/koi8-r", Mail("text/plain", "koi8-r", "8bit", sKoi8)},
      {"8bit/iso-8859-7", Mail("text/plain", "iso-8859-7", "8bit", sGreek)},
      {"8bit/no-charset-not-utf8", Mail("text/plain", nullptr, "8bit", sLatin)},
      {"8bit/shift_jis", Mail("text/plain", "shift_jis", "8bit", sSjis)},
      {"8bit/euc-jp", Mail("text/plain", "euc-jp", "8bit", sEucJp)},
      {"7bit/iso-2022-jp", Mail("text/plain", "iso-2022-jp", "7bit", sJis)},
      {"8bit/gbk", Mail("text/plain", "gbk", "8bit", sGbk)},
      {"8bit/big5", Mail("text/plain", "big5", "8bit", sBig5)},
      {"8bit/euc-kr", Mail("text/plain", "euc-kr", "8bit", sKr)},
      {"html/utf-8", Mail("text/html", "utf-8", "8bit", Html())},
      {"qp-html/windows-1252",
       Mail("text/html", "windows-1252", "quoted-printable", QuotedPrintable(Html()))},
      {"multipart/alternative qp+html",
       Mail("multipart/alternative; boundary=\"b\"", nullptr, nullptr,
            "--b\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
            "quoted-printable\n\n" +
                QuotedPrintable(sLatin.substr(0, 25000)) +
                "\n--b\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: "
                "base64\n\n" +
                Base64(Html().substr(0, 20000)) + "--b--\n")},
      {"header/encoded-words",
       "From: =?iso-8859-1?q?Mich=E8l_Dupr=E9?= <m@example.org>\nSubject: =?utf-8?B?"
       "w4l0w6kgw6AgbGEgcGxhZ2UsIG1lc3NhZ2UgYmFzZSBzZWFyY2g=?=\n =?utf-8?q?_and_more_caf=C3=A9?=\n"
       "To: =?koi8-r?b?9tXL?= <z@example.org>\n\nshort body\n"},
  };
  return m;
}

}  // namespace mails
