// The check that spares most messages any decoding: what it flags and what
// it must leave alone (a plain article is tested exactly as before).
#include <gtest/gtest.h>

#include <string>

#include "search/decode/decode.h"

namespace {

// Checks which flags NeedsDecoding returns for a message, 0 meaning that it can be searched as
// stored. Needs() passes a string on with its full length and leaves the question about 8-bit body
// bytes off unless a test turns it on. The table covers the reasons one at a time and combined,
// the second test moves the same finds through the scanner's steps, and the last one turns the
// body question on.
unsigned Needs(const std::string& s, bool fBody8Bit = false) {
  // The length comes from the string, so the NUL bytes in the UTF-16 row do not end the message
  // early.
  return NeedsDecoding(s.data(), static_cast<int32_t>(s.size()), fBody8Bit);
}

TEST(NeedsDecoding, Table) {
  // Ends inside the header. A row that adds "\n" first starts the body, which is how a
  // Content-Type line lands there and must not count.
  const std::string kHead = "From: a@b\nSubject: s\n";
  const struct {
    const char* pszWhy;
    std::string sMsg;
    // The complete set of flags, compared for equality: a flag too many fails the row just as a
    // missing one does.
    unsigned fWant;
  } aCase[] = {
      {"a plain article",
       "Path: x!y\nFrom: a@b\nNewsgroups: comp.os.os2\nSubject: hi\n\nbody =?x\n", 0},
      {"an encoded word in the Subject", kHead + "Subject: =?utf-8?q?x?=\n\nbody\n",
       NEED_ENCODED_WORD},
      {"an encoded word on a folded line", kHead + "To: a,\n =?utf-8?q?x?=\n\nb\n",
       NEED_ENCODED_WORD},
      {"quoted-printable, any case", kHead + "content-transfer-encoding: QUOTED-PRINTABLE\n\nb\n",
       NEED_QP},
      {"base64 on a continuation line", kHead + "Content-Transfer-Encoding:\n base64\n\nb\n",
       NEED_BASE64},
      {"8bit is nothing to decode", kHead + "Content-Transfer-Encoding: 8bit\n\nb\n", 0},
      {"a Latin-1 charset on 8-bit text",
       kHead + "Content-Type: text/plain; charset=\"ISO-8859-1\"\n\ncaf\xe9\n", NEED_CHARSET},
      {"a Latin-1 charset on ASCII text reads as stored",
       kHead + "Content-Type: text/plain; charset=\"ISO-8859-1\"\n\nplain text\n", 0},
      {"ISO-2022-JP is 7-bit and still needs decoding",
       kHead + "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$BF|\x1b(B\n", NEED_CHARSET},
      {"UTF-16 below 0x80 still needs decoding",
       kHead + "Content-Type: text/plain; charset=utf-16le\n\n" + std::string("a\0b\0", 4),
       NEED_CHARSET},
      {"UTF-8 and US-ASCII are not", kHead + "Content-Type: text/plain; charset=UTF-8\n\nb\n", 0},
      {"quoted us-ascii", kHead + "Content-Type: text/plain;\n\tcharset=\"us-ascii\"\n\nb\n", 0},
      {"an unknown charset label on 8-bit text",
       kHead + "Content-Type: text/plain; charset=x-unknown\n\nb\xe9\n", NEED_CHARSET},
      {"HTML", kHead + "Content-Type: text/html\n\nb\n", NEED_HTML},
      {"multipart", kHead + "Content-Type: multipart/alternative; boundary=x\n\nb\n",
       NEED_MULTIPART},
      {"message/rfc822", kHead + "Content-Type: message/rfc822\n\nb\n", NEED_MULTIPART},
      {"a PDF alone is nothing to decode", kHead + "Content-Type: application/pdf\n\nb\n", 0},
      {"Content-Type in the body only", kHead + "\nContent-Type: text/html\n", 0},
      {"CRLF header", "Subject: s\r\nContent-Transfer-Encoding: base64\r\n\r\nb\r\n", NEED_BASE64},
      {"Latin-1 bytes in the header", kHead + "X-Name: Mich\xe8l\n\nb\n", NEED_8BIT_HEADER},
      {"UTF-8 bytes in the header read as stored", kHead + "X-Name: Mich\xc3\xa8l\n\nb\n", 0},
      {"a Latin-1 body without a charset, not asked", kHead + "\ncaf\xe9\n", 0},
      {"a header without a body", "Subject: =?a?q?b?=", NEED_ENCODED_WORD},
      {"several reasons",
       kHead + "Content-Type: text/html; charset=koi8-r\nContent-Transfer-Encoding: base64\n\nb",
       NEED_HTML | NEED_CHARSET | NEED_BASE64},
  };
  // These calls leave fBody8Bit false, yet the declared Latin-1 charset is flagged when the body
  // holds \xe9 and not when it is ASCII. That argument therefore does not govern bodies with a
  // declared charset.
  for (const auto& c : aCase) EXPECT_EQ(Needs(c.sMsg), c.fWant) << c.pszWhy;
}

// The header is read sixteen bytes a step: the field, the "=?" and the
// empty line are found wherever they fall in a step, and body bytes never
// count as header bytes.
TEST(NeedsDecoding, FoundAtEveryOffsetOfAStep) {
  // The padding line is 8 to 47 bytes long, so what follows it starts at every remainder of 16 at
  // least twice.
  for (int iPad = 0; iPad < 40; ++iPad) {
    const std::string sPad = "X-Pad: " + std::string(static_cast<size_t>(iPad), 'p') + "\n";
    // The body holds both an 8-bit byte and "=?", and neither may add a flag to the one from the
    // header.
    EXPECT_EQ(Needs(sPad + "Content-Transfer-Encoding: base64\n\nb\xe9=?\n"), NEED_BASE64) << iPad;
    // A bare "=?" is enough for the flag, without a complete encoded word. The 40 body bytes keep
    // more than two steps of input after the header.
    EXPECT_EQ(Needs(sPad + "X-A: =?\nY: z\n\n" + std::string(40, 'b')), NEED_ENCODED_WORD) << iPad;
    // The empty line comes right after the padding. A step that covers both header and body must
    // drop whatever it found behind that line, here a Content-Type field and 8-bit bytes.
    EXPECT_EQ(Needs(sPad + "\nContent-Type: text/html\n" + std::string(40, '\xe9')), 0u) << iPad;
    // The same with CRLF, where the empty line is a CR between two LFs and may be split across two
    // steps.
    EXPECT_EQ(Needs(sPad + "\r\nContent-Type: text/html\r\n"), 0u) << iPad;
    // \xe9 followed by LF is not valid UTF-8, so the header cannot be read as stored.
    EXPECT_EQ(Needs(sPad + "X-B: caf\xe9\n\nbody"), NEED_8BIT_HEADER) << iPad;
  }
}

TEST(NeedsDecoding, BodyBytesOnlyWhenAskedAndNoCharsetDeclared) {
  // The table holds this same body without the question being asked, and expects 0 there.
  EXPECT_EQ(Needs("Subject: s\n\ncaf\xe9\n", true), NEED_8BIT_BODY);
  EXPECT_EQ(Needs("Subject: s\n\ncaf\xc3\xa9\n", true), 0u) << "valid UTF-8";
  EXPECT_EQ(Needs("Subject: s\nContent-Type: text/plain; charset=utf-8\n\ncaf\xe9\n", true), 0u)
      << "the declared charset decides";
}

}  // namespace
