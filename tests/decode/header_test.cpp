// Header values: encoded words (B and Q, any case), joined and in place,
// folded lines, 8-bit text without a charset; Content-Type parameters.
#include <string>

#include "decode_fixture.h"
#include "search/decode/mimehdr.h"

namespace {

using decodetest::HeaderValue;

// sValue is only the part after the colon; HeaderValue puts "Subject: " in front and takes it and
// the line end off the result.
struct Case {
  const char* pszWhy;
  std::string sValue;
  std::string sWant;
};

TEST(EncodedWords, Table) {
  // Adjacent words must be joined as bytes before conversion: w4== gives C3 and qQ== gives A9,
  // neither valid UTF-8 alone, but together they are one letter. With an unknown charset the bytes
  // decide: C3 A9 is valid UTF-8 and stays, while E9 80 is cut short and is read as windows-1252.
  // Unfolding drops only the line break, so a fold followed by two blanks keeps both. Literals are
  // split after \xbc because the b and e of "ber" would be read as more hex digits.
  const Case aCase[] = {
      {"Q with underscores and a Latin-1 letter",
       "Re: RE: [zzzzteana] =?iso-8859-1?q?Sitting_Bull_=FCber_alles?=",
       "Re: RE: [zzzzteana] Sitting Bull \xc3\xbc"
       "ber alles"},
      {"a From name", "=?ISO-8859-1?Q?Mich=E8l?= <m@example.org>", "Mich\xc3\xa8l <m@example.org>"},
      {"B, lower-case b and charset", "=?utf-8?b?w6l0w6k=?=", "\xc3\xa9t\xc3\xa9"},
      {"adjacent B words joined without the blank", "=?UTF-8?B?SGVs?= =?UTF-8?B?bG8=?=", "Hello"},
      {"a character split between two words", "=?utf-8?B?w4==?= =?utf-8?B?qQ==?=", "\xc3\xa9"},
      {"folded value of several words",
       "=?utf-8?q?one_?=\n =?utf-8?q?two?=\n\t=?utf-8?q?_three?=", "one two three"},
      {"a word inside a word", "H=?ISO-8859-1?B?9g==?=hn", "H\xc3\xb6hn"},
      {"blank between word and text stays", "=?utf-8?q?a?= b", "a b"},
      {"text between two words stays", "=?utf-8?q?a?= and =?utf-8?q?b?=", "a and b"},
      {"windows-1257 Q", "=?windows-1257?Q?=C0=FEuolas?=", "\xc4\x84\xc5\xbeuolas"},
      {"words of two charsets next to each other",
       "=?iso-8859-2?q?=AE?= =?koi8-r?q?=F6?=", "\xc5\xbd\xd0\x96"},
      {"RFC 2231 language in the charset", "=?utf-8*en?q?hi?=", "hi"},
      {"unknown charset, valid UTF-8 bytes", "=?x-unknown?q?=C3=A9?=", "\xc3\xa9"},
      {"unknown charset, other bytes as windows-1252",
       "=?default?q?=E9=80?=", "\xc3\xa9\xe2\x82\xac"},
      {"unterminated word stays as text", "=?utf-8?q?abc", "=?utf-8?q?abc"},
      {"bad encoding letter stays as text", "=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
      {"empty charset stays as text", "=??q?abc?=", "=??q?abc?="},
      {"raw Latin-1 outside words", "Caf\xe9", "Caf\xc3\xa9"},
      {"raw UTF-8 outside words", "Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"a fold without words keeps its blank", "a long\n  subject", "a long  subject"},
      {"CRLF folds", "one\r\n two", "one two"},
  };
  // The cases share one decoder, so anything left over from an earlier value would show up in a
  // later one.
  for (const Case& c : aCase) EXPECT_EQ(HeaderValue(c.sValue), c.sWant) << c.pszWhy;
}

TEST(EncodedWords, NewsgroupsAndFromLinesInTheDecodedHeader) {
  decodetest::Decoded d = decodetest::Decode(
      "From: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\n"
      "Newsgroups: =?us-ascii?q?comp.os.os2?=\n"
      "Subject: =?koi8-r?b?9tXL?=\n"
      "X-Other: plain\n\nbody\n");
  // The base64 9tXL is the bytes F6 D5 CB, three Cyrillic letters in koi8-r and two bytes each in
  // UTF-8. The blank line and the body are not part of the header.
  EXPECT_EQ(d.sHeader,
            "From: J\xc3\xbcrgen <j@example.org>\nNewsgroups: comp.os.os2\n"
            "Subject: \xd0\x96\xd1\x83\xd0\xba\nX-Other: plain\n");
  // This is the same object that Decode just filled, so NextField walks this message until the
  // next Decode; d holds its own copies.
  MimeDecoder& dec = decodetest::Decoder();
  int32_t iPos = 0;
  const char* pch;
  int32_t cb;
  // The name matches in any case. The value starts after the blank behind the colon and includes
  // the line end. iPos moves past the field found, which is why the same call again finds nothing.
  ASSERT_TRUE(dec.NextField("subject", &iPos, &pch, &cb));
  EXPECT_EQ(std::string(pch, static_cast<size_t>(cb)), "\xd0\x96\xd1\x83\xd0\xba\n");
  EXPECT_FALSE(dec.NextField("subject", &iPos, &pch, &cb)) << "one Subject line only";
  // Back to the top, so that the missing field is searched for in the whole header.
  iPos = 0;
  EXPECT_FALSE(dec.NextField("Path", &iPos, &pch, &cb));
}

TEST(EncodedWords, EveryFieldOfARepeatedHeaderIsFound) {
  // The result is dropped: the call is made for what it leaves in the shared decoder.
  decodetest::Decode("From: a\nFrom: =?utf-8?q?b=C3=A9?=\n\n");
  MimeDecoder& dec = decodetest::Decoder();
  int32_t iPos = 0;
  const char* pch;
  int32_t cb;
  ASSERT_TRUE(dec.NextField("From", &iPos, &pch, &cb));
  EXPECT_EQ(std::string(pch, static_cast<size_t>(cb)), "a\n");
  // iPos is deliberately not reset, so the search goes on behind the first From line.
  ASSERT_TRUE(dec.NextField("From", &iPos, &pch, &cb));
  EXPECT_EQ(std::string(pch, static_cast<size_t>(cb)), "b\xc3\xa9\n");
}

struct ParamCase {
  const char* pszWhy;
  std::string sValue;
  const char* pszName;
  int32_t iWant;  // length, or -1
  std::string sWant;
};

TEST(Parameters, Table) {
  // A percent escape in an extended value is one byte, and its charset and language prefix is
  // dropped: us-ascii'en'iso-8859-%31 becomes iso-8859-1, length 10. Sections are ordered by
  // number, not by place, so b*1 before b*0 still gives abcdef. In the escape case, the search for
  // b has to get past a semicolon and an escaped quote inside a's quoted value.
  const ParamCase aCase[] = {
      {"quoted", "text/plain; charset=\"iso-8859-1\"", "charset", 10, "iso-8859-1"},
      {"bare, any case of name", "text/plain; CharSet=UTF-8", "charset", 5, "UTF-8"},
      {"bare boundary with = in it", "multipart/mixed; boundary=----=_NextPart_000", "boundary", 18,
       "----=_NextPart_000"},
      {"quoted with a ; and an escape", "x/y; a=\"p;q\\\"r\"; b=1", "b", 1, "1"},
      {"folded onto the next line", "multipart/mixed;\n\tboundary=\"abc\"", "boundary", 3, "abc"},
      {"absent", "text/plain", "charset", -1, ""},
      {"a longer name is another parameter", "text/plain; xcharset=a", "charset", -1, ""},
      {"RFC 2231 sections out of order", "x/y; b*1=\"def\"; b*0=\"abc\"", "b", 6, "abcdef"},
      {"RFC 2231 extended with charset and escapes", "x/y; charset*=us-ascii'en'iso-8859-%31",
       "charset", 10, "iso-8859-1"},
      {"RFC 2231 extended first section", "x/y; n*0*=utf-8''%41%42; n*1=C", "n", 3, "ABC"},
      {"extended forms win over the plain one", "x/y; n=plain; n*=''ext", "n", 3, "ext"},
  };
  for (const ParamCase& c : aCase) {
    char sz[64];
    int32_t cb = FindParameter(c.sValue.data(), static_cast<int32_t>(c.sValue.size()), c.pszName,
                               sz, sizeof sz);
    EXPECT_EQ(cb, c.iWant) << c.pszWhy;
    // A failed EXPECT doesn't end the test, and -1 cast to size_t would be a huge length, so an
    // absent parameter must not reach the string below.
    if (cb >= 0) {
      EXPECT_EQ(std::string(sz, static_cast<size_t>(cb)), c.sWant) << c.pszWhy;
    }
  }
}

TEST(Parameters, MediaType) {
  MediaType type;
  ParseMediaType(" Text/HTML ; charset=x", 22, &type);
  EXPECT_STREQ(type.szType, "text");
  EXPECT_STREQ(type.szSubtype, "html");
  // The same object is used again, so the empty type also shows that "text" from the first call
  // was cleared.
  ParseMediaType("text", 4, &type);
  EXPECT_STREQ(type.szType, "") << "no subtype: not a media type";
}

}  // namespace
