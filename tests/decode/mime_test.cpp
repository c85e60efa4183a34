// Whole messages, one small fixture each: what the decoded body must hold
// and what it must not (the stored bytes' encoding noise, skipped parts).
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace {

using decodetest::Decode;

// Feeds whole messages to the decoder and checks the header and body text that come out. The table
// test decodes each message in full, then again for the body alone and the header alone, and looks
// for wanted and unwanted pieces in the body. The other tests cover the layout of the joined text
// and the limits on input and output. The tests share the one decoder from decodetest::Decoder(),
// whose results belong to its latest Decode call, so they must be compared or copied before the
// next call.
struct MimeCase {
  const char* pszWhy;
  std::string sMsg;
  // Each string is looked for by itself, so neither their order nor the text between them is
  // checked. An empty list claims nothing.
  std::vector<std::string> asHas;  // in the decoded body
  // Mostly marks of a step left undone, such as "=3D" still standing in the text or a boundary
  // line shown as text.
  std::vector<std::string> asNot;  // not in it
};

// Ends inside the header, without the empty line. A row adds further fields and then the empty
// line, or just "\n" to go straight to the body.
const std::string kHead = "From: a@example.org\nSubject: test\n";

// Rows for damaged structure expect text rather than nothing: a multipart whose boundary is
// missing or never met is read as plain text, and an unterminated one runs to the end of the
// message. In the row with boundary "ab", the line "--ab-c" begins like a delimiter but goes on,
// so it stays in the part as text.
TEST(MimeMessages, Table) {
  const MimeCase aCase[] = {
      {"QP: a phrase split by a soft line break",
       kHead +
           "Content-Transfer-Encoding: quoted-printable\n\nThe APC battery=\n backups are here.\n",
       {"APC battery backups"},
       {"=\n"}},
      {"QP: =3D and a Latin-1 letter in the declared charset",
       kHead + "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
               "quoted-printable\n\n"
               "Needs openssl (=3D 0.9.5a).\nJuan escribi=F3:\n",
       {"openssl (= 0.9.5a)", "escribi\xc3\xb3"},
       {"=3D", "=F3"}},
      {"QP with CRLF line ends",
       kHead + "Content-Transfer-Encoding: Quoted-Printable\r\n\r\nline=\r\n one\r\nline two\r\n",
       {"line one\nline two\n"},
       {"\r"}},
      {"base64 text part in windows-1251",
       kHead +
           "Content-Type: text/plain; charset=windows-1251\nContent-Transfer-Encoding: base64\n\n"
           "z/Do4uXyLCDs6PAhIMLx\nuCD17vDu+O4u\n",
       {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80!"},
       {"z/Do"}},
      {"base64 in padded pieces decodes whole",
       kHead + "Content-Transfer-Encoding: base64\n\nVklSVQ==\nUyEh\n",
       {"VIRUS!!"},
       {}},
      {"ISO-2022-JP",
       kHead + "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$BF|K\\8l$N%F%-%9%H\x1b(B\n",
       {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3"
        "\x83\x88"},
       {"\x1b"}},
      {"Korean under the label ks_c_5601-1987",
       kHead + "Content-Type: text/plain; charset=\"ks_c_5601-1987\"\n\n\xc7\xd1\xb1\xb9\xbe\xee\n",
       {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"},
       {}},
      {"8-bit text without a charset, not UTF-8: windows-1252",
       kHead + "\ncaf\xe9 \x93quoted\x94\n",
       {"caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"},
       {}},
      {"8-bit text without a charset, valid UTF-8: as it is",
       kHead + "\ncaf\xc3\xa9\n",
       {"caf\xc3\xa9"},
       {}},
      {"us-ascii read as windows-1252",
       kHead + "Content-Type: text/plain; charset=us-ascii\n\nna\xefve\n",
       {"na\xc3\xafve"},
       {}},
      {"invalid UTF-8 becomes U+FFFD",
       kHead + "Content-Type: text/plain; charset=utf-8\n\nbad \xff\xfe byte\n",
       {"bad \xef\xbf\xbd\xef\xbf\xbd byte"},
       {"\xff"}},
      {"HTML-only mail: entities, no tags, no script or style",
       kHead +
           "Content-Type: text/html; charset=iso-8859-1\n\n"
           "<html><head><title>Title text</title><style>p { color: red }</style></head>\n"
           "<body><p>Fish &amp; chips&nbsp;for&#32;two, &eacute;t&eacute; \xe0 la <b>plage</b></p>"
           "<script>var hidden = '<p>';</script><div>Next&#x263A;</div></body></html>\n",
       {"Fish & chips for two, \xc3\xa9t\xc3\xa9 \xc3\xa0 la plage\nNext\xe2\x98\xba"},
       {"<", "color", "hidden", "Title text", "&amp;"}},
      {"multipart/alternative: both parts decoded, preamble skipped",
       kHead +
           "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"=_b1\"\n\n"
           "This is a multi-part message in MIME format.\n"
           "--=_b1\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
           "quoted-printable\n\n"
           "plain caf=C3=A9\n"
           "--=_b1\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
           "PHA+aHRtbCBwYXJ0PC9wPg==\n"
           "--=_b1--\nepilogue text\n",
       {"plain caf\xc3\xa9", "html part"},
       {"multi-part message", "epilogue", "Content-Type", "--=_b1"}},
      {"attachment skipped, its file name too",
       kHead + "Content-Type: multipart/mixed; boundary=XYZ\n\n--XYZ\n\nvisible text\n--XYZ\n"
               "Content-Type: application/pdf; name=\"secret-name.pdf\"\n"
               "Content-Disposition: attachment; filename=\"secret-name.pdf\"\n"
               "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQKc2VjcmV0\n--XYZ--\n",
       {"visible text"},
       {"secret", "JVBER", "%PDF"}},
      {"nested message/rfc822 with its own encoded header and QP body",
       kHead +
           "Content-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\nContent-Type: "
           "text/plain\n\n"
           "See below.\n--outer\nContent-Type: message/rfc822\n\n"
           "From: =?utf-8?q?Ren=C3=A9?= <r@example.org>\nSubject: =?iso-8859-1?q?d=E9j=E0_vu?=\n"
           "Content-Type: multipart/alternative; boundary=inner\n\n--inner\n"
           "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
           "quoted-printable\n\n"
           "Inner caf=E9 text\n--inner--\n--outer--\n",
       {"See below.", "From: Ren\xc3\xa9 <r@example.org>", "Subject: d\xc3\xa9j\xc3\xa0 vu",
        "Inner caf\xc3\xa9 text"},
       {"=E9", "=?utf-8"}},
      {"multipart/digest parts default to messages",
       kHead + "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: "
               "=?utf-8?q?first?=\n\nOne.\n--d--\n",
       {"Subject: first", "One."},
       {}},
      {"unterminated multipart: the last part runs to the end",
       kHead + "Content-Type: multipart/mixed; boundary=u\n\n--u\nContent-Transfer-Encoding: "
               "quoted-printable\n\n"
               "never=\n closed\n",
       {"never closed"},
       {}},
      {"multipart with no boundary parameter: body as text",
       kHead + "Content-Type: multipart/mixed\n\nsome text here\n",
       {"some text here"},
       {}},
      {"boundary never met: body as text",
       kHead + "Content-Type: multipart/mixed; boundary=zzz\n\nno delimiters at all\n",
       {"no delimiters at all"},
       {}},
      {"a boundary that begins another is not it",
       kHead + "Content-Type: multipart/mixed; boundary=ab\n\n--ab\n\nfirst\n--ab-c\nstill "
               "first\n--ab--\n",
       {"first\n--ab-c\nstill first"},
       {}},
      {"a part with no header at all, and one that starts with text",
       kHead + "Content-Type: multipart/mixed; boundary=p\n\n--p\n\nno header part\n--p\nstraight "
               "text\n--p--\n",
       {"no header part", "straight text"},
       {}},
      {"RFC 2231 boundary in two sections",
       kHead + "Content-Type: multipart/mixed; boundary*0=\"ab\"; "
               "boundary*1=\"cd\"\n\n--abcd\n\nsectioned\n--abcd--\n",
       {"sectioned"},
       {"--abcd"}},
      {"bad base64 characters skipped",
       kHead + "Content-Transfer-Encoding: base64\n\nSGVs*bG8g!d29y#bGQ=\n",
       {"Hello world"},
       {}},
      {"unknown transfer encoding: the bytes as they are",
       kHead + "Content-Transfer-Encoding: x-uuencode\n\nraw text\n",
       {"raw text"},
       {}},
      {"no body at all", "Subject: only a header\n", {}, {"Subject"}},
      {"text/plain and text/html only: a diff and an image are skipped",
       kHead + "Content-Type: multipart/mixed; boundary=q\n\n--q\nContent-Type: "
               "text/plain\n\nthe text\n--q\nContent-Type: text/x-diff\n\n+added line\n"
               "--q\nContent-Type: image/png\n\nPNGDATA\n--q--\n",
       {"the text"},
       {"+added line", "PNGDATA"}},
  };
  for (const MimeCase& c : aCase) {
    // The full decoding, against which both partial ones below are compared.
    decodetest::Decoded d = Decode(c.sMsg);
    // A caller that reads only the body, or only the header, gets the same
    // text of it (embedded messages' header lines are body text).
    MimeDecoder& dec = decodetest::Decoder();
    // Asking for the body alone must give the same bytes as the full decoding and leave the header
    // empty. The embedded message's From and Subject lines must therefore appear here too.
    dec.Decode(c.sMsg.data(), static_cast<int32_t>(c.sMsg.size()), MimeDecoder::PART_BODY);
    EXPECT_EQ(d.sBody, std::string(dec.Body(), static_cast<size_t>(dec.BodySize()))) << c.pszWhy;
    EXPECT_EQ(0, dec.HeaderSize()) << c.pszWhy;
    // Replaces the body-only result, so the two checks above have to come before it. BodySize()
    // must now be 0, which also shows that no body is left over from the previous call.
    dec.Decode(c.sMsg.data(), static_cast<int32_t>(c.sMsg.size()), MimeDecoder::PART_HEADER);
    EXPECT_EQ(d.sHeader, std::string(dec.Header(), static_cast<size_t>(dec.HeaderSize())))
        << c.pszWhy;
    EXPECT_EQ(0, dec.BodySize()) << c.pszWhy;
    // Searches the full decoding in d, not the decoder, which by now holds only the header.
    for (const std::string& s : c.asHas)
      EXPECT_NE(d.sBody.find(s), std::string::npos) << c.pszWhy << ": wants \"" << s << "\" in\n"
                                                    << d.sBody;
    // The whole body is printed on a failure, as the piece found does not show where it came from.
    for (const std::string& s : c.asNot)
      EXPECT_EQ(d.sBody.find(s), std::string::npos) << c.pszWhy << ": has \"" << s << "\" in\n"
                                                    << d.sBody;
  }
}

TEST(MimeMessages, LayoutIsHeaderEmptyLineBody) {
  // Mixes the line ends on purpose: CRLF in the header, two CRs before an LF in the body, and a
  // last line that ends in a CR with no LF at all.
  decodetest::Decoded d = Decode("Subject: =?utf-8?q?x?=\r\nX-A: 1\r\n\r\nbody line\r\r\nend\r");
  // The header's 18 bytes, one LF for the empty line and the body's 14 bytes make 33. That LF is
  // found only in the joined text, in neither sHeader nor sBody. The last line gets its LF
  // although the input has none there.
  EXPECT_EQ(d.sText, "Subject: x\nX-A: 1\n\nbody line\nend\n") << "every CR before an LF goes";
  EXPECT_EQ(d.sHeader, "Subject: x\nX-A: 1\n");
  EXPECT_EQ(d.sBody, "body line\nend\n");
}

// The decoder sees the first 64 KiB, as the field tests do: a base64 part
// cut there gives its text up to the cut, and nothing is read past it.
TEST(MimeMessages, CutAt64KiBInsideABase64Part) {
  std::string sPlain;
  // Numbered words make each place in the text recognisable, so a search for one word shows how
  // far the decoding got. The loop stops at 70008 bytes.
  for (int i = 0; sPlain.size() < 70000; ++i) sPlain += "word" + std::to_string(i) + " ";
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sB64;
  for (size_t i = 0; i < sPlain.size(); i += 3) {
    // Packs three bytes into 24 bits, first byte highest, to be taken out again as four 6-bit
    // indexes into the alphabet. "wor" is 0x776F72, which splits into 29, 54, 61 and 50 and gives
    // "d29y".
    uint32_t v = static_cast<unsigned char>(sPlain[i]) << 16;
    if (i + 1 < sPlain.size()) v |= static_cast<unsigned char>(sPlain[i + 1]) << 8;
    if (i + 2 < sPlain.size()) v |= static_cast<unsigned char>(sPlain[i + 2]);
    sB64 += kB64[v >> 18];
    sB64 += kB64[(v >> 12) & 63];
    // A group with one byte left ends in "==" and one with two bytes left in "=". The 70008 bytes
    // divide evenly by three, so this text comes out without padding.
    sB64 += i + 1 < sPlain.size() ? kB64[(v >> 6) & 63] : '=';
    sB64 += i + 2 < sPlain.size() ? kB64[v & 63] : '=';
    // Breaks lines after 76 characters, that is 19 groups. The count includes earlier line ends,
    // hence 77: the size is 76 at the first break, 153 at the second.
    if ((sB64.size() + 1) % 77 == 0) sB64 += '\n';
  }
  std::string sMsg = kHead + "Content-Transfer-Encoding: base64\n\n" + sB64 + "\n";
  // Makes sure that the message reaches beyond the limit. Otherwise the iterator for the 64 KiB
  // copy would pass the end of the string, and there would be no tail to ignore.
  ASSERT_GT(sMsg.size(), 90000u);
  // Exactly 64 KiB on the heap: ASan reports any read past them.
  std::vector<char> cut(sMsg.begin(), sMsg.begin() + DECODE_INPUT_MAX);
  MimeDecoder& dec = decodetest::Decoder();
  dec.Decode(cut.data(), static_cast<int32_t>(cut.size()));
  // A copy, because the second decoding below reuses the decoder and is compared with this one.
  std::string sBody(dec.Body(), static_cast<size_t>(dec.BodySize()));
  EXPECT_NE(sBody.find("word0 word1 "), std::string::npos);
  // Word 4000 starts at byte 34890 of the plain text, well inside what the cut leaves, so decoding
  // must go on far beyond the first lines.
  EXPECT_NE(sBody.find("word4000 "), std::string::npos);
  EXPECT_EQ(sBody.find("word9999 "), std::string::npos) << "past the cut";
  // The header takes 69 bytes, leaving 65467 for base64. Without line ends these are 64617
  // characters, or 16154 whole groups and one character over, which gives 48462 bytes.
  EXPECT_GT(sBody.size(), 45000u);
  // Dropping input beyond the limit does not count as truncation.
  EXPECT_FALSE(dec.Truncated());
  // The whole message given: still only its first 64 KiB are read.
  dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
  // Equal bodies show that the extra input changed nothing, not even the group split by the cut.
  EXPECT_EQ(std::string(dec.Body(), static_cast<size_t>(dec.BodySize())), sBody);
}

// The worst growth, three bytes of U+FFFD for every byte, fits the output;
// a text that would not fit is cut at a character boundary.
TEST(MimeMessages, OutputBoundedAndCutAtACharacterBoundary) {
  // The header takes 75 bytes and the loop fills the message up to the input limit, leaving 65461
  // bytes of 0xFF, a value that occurs nowhere in valid UTF-8.
  std::string sMsg = kHead + "Content-Type: text/plain; charset=utf-8\n\n";
  while (sMsg.size() < DECODE_INPUT_MAX) sMsg += "\xff";
  MimeDecoder& dec = decodetest::Decoder();
  dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
  EXPECT_LE(dec.Size(), DECODE_OUTPUT_MAX);
  // Each bad byte must have become three: 65461 * 3 is 196383, above the 180000 asked for here.
  EXPECT_GT(dec.BodySize(), 3 * 60000);
  EXPECT_FALSE(dec.Truncated());
  // Covers header and body together, so a character cut in half anywhere would fail it.
  EXPECT_TRUE(IsValidUtf8(dec.Text(), dec.Size()));

  char ach[8];
  // Given 5 of the 8 bytes, so the limit that counts is the size passed in, not the array's.
  TextOut out(ach, 5);
  out.Append("ab\xc3\xa9\xe2\x82\xac", 7);  // "ab", then 2 and 3 bytes
  // "ab" and the two-byte letter use 4 bytes. The three-byte character would end at 7, so it is
  // dropped whole and the fifth byte stays unused.
  EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Size())), "ab\xc3\xa9");
  // Full although one byte is free: it reports that text was left out, not that every byte is
  // taken.
  EXPECT_TRUE(out.Full());
}

}  // namespace
