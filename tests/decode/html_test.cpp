// HTML as the text a browser shows: a table of markup and its text.
#include <gtest/gtest.h>

#include <string>

#include "search/decode/htmltext.h"

namespace {

// Converts short pieces of markup with HtmlToText and compares the whole result with the expected
// UTF-8 text. The table test hands each row's markup to Text(), which lets the converter append to
// a TextOut over a fixed buffer and returns a copy of what was written. Each call builds a new
// TextOut, so no row sees text left by the one before.
std::string Text(const std::string& sHtml) {
  // Calls share this buffer, so the result must be copied out before the next call, and two
  // threads must not call this at once.
  static char ach[4096];
  TextOut out(ach, sizeof ach);
  HtmlToText(sHtml.data(), static_cast<int32_t>(sHtml.size()), out);
  return std::string(out.Data(), static_cast<size_t>(out.Size()));
}

TEST(HtmlText, Table) {
  const struct {
    const char* pszWhy;
    std::string sHtml;
    // Compared whole, so line ends count: the </p><p> between "one" and "two" must give one LF,
    // not two.
    std::string sWant;
  } aCase[] = {
      {"inline tags vanish without a gap", "<b>bo</b>ld <i>it</i>", "bold it"},
      {"runs of white space are one blank", "a \n\t  b", "a b"},
      {"block elements break lines", "<p>one</p><p>two</p><div>three</div>", "one\ntwo\nthree\n"},
      {"br always breaks", "a<br>b<br/><br>c", "a\nb\n\nc"},
      {"table cells apart", "<table><tr><td>x</td><td>y</td></tr></table>", "x y\n"},
      {"named, decimal and hex references", "&lt;&amp;&gt; &quot;&apos; &#233;&#xE9;&#XE9;",
       "<&> \"' \xc3\xa9\xc3\xa9\xc3\xa9"},
      {"a reference without its semicolon", "caf&eacute fish &amp chips",
       "caf\xc3\xa9 fish & chips"},
      {"unknown names stay as text", "AT&T &bogus; &", "AT&T &bogus; &"},
      {"&#128; to &#159; as windows-1252", "&#128;&#147;", "\xe2\x82\xac\xe2\x80\x9c"},
      {"&#0; and a surrogate as U+FFFD", "&#0;&#xD800;", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"huge numbers as U+FFFD", "&#99999999999;", "\xef\xbf\xbd"},
      {"nbsp as a blank", "a&nbsp;b", "a b"},
      {"script, style and title dropped",
       "<title>T</title><style>s{}</style>x<script>if (a<b) y();</script>z", "xz"},
      {"SCRIPT in upper case ends at its end tag", "<SCRIPT>bad</Script>ok", "ok"},
      {"comments dropped", "a<!-- <p>not</p> -->b<!DOCTYPE html>c", "abc"},
      {"a quoted > inside an attribute", "<a href=\"x>y\" title='>'>link</a>", "link"},
      {"a lone < is text", "1 < 2 and a <3", "1 < 2 and a <3"},
      {"pre keeps line breaks", "<pre>a\n  b</pre>", "a\n  b\n"},
      {"an unterminated tag ends the text", "text <b class=\"x", "text"},
      {"an unterminated comment ends the text", "text <!-- no end", "text"},
      {"an unterminated script ends the text", "a<script>no end", "a"},
  };
  // EXPECT_EQ lets the later rows run after a mismatch, and pszWhy tells which row failed.
  for (const auto& c : aCase) EXPECT_EQ(Text(c.sHtml), c.sWant) << c.pszWhy;
}

}  // namespace
