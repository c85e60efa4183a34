// Differential test on the real mail corpus (optional: skipped when the
// corpus or python3 is missing): every phrase of three words of every
// text/plain part, as Python's email package decodes it, is in the decoded
// body (blanks and line breaks compared as one blank).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "search/decode/decode.h"
#include "tests/testutil/corpus_script.h"

namespace {

// Splits the mbox at its "From " lines and prints, per message, the
// message's offset and length (after its From line) and the distinct
// three-word phrases of its text/plain parts, tab-separated. Phrases with
// a character that Python and a browser read differently are left out: a
// replaced byte (Python replaces what a browser reads as windows-1252) and
// the C1 controls (Python's Latin-1 has them where windows-1252 has
// letters and quotes).
constexpr char kScript[] = R"(
import email, re, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
from corpusmail import messages, text_parts
differ = re.compile('[\ufffd\x80-\x9f]')
for o, raw in messages(sys.argv[1]):
    phrases = set()
    for text in text_parts(email.message_from_bytes(raw)):
        words = [w for w in re.split('[ \t\n\r\f\v]+', text) if w]
        for i in range(len(words) - 2):
            phrase = ' '.join(words[i:i + 3])
            if not differ.search(phrase):
                phrases.add(phrase)
    sys.stdout.buffer.write(('%d\t%d\t%s\n' % (o, len(raw), '\t'.join(sorted(phrases)))).encode('utf-8'))
)";

TEST(DecodeCorpus, EveryPhraseOfTheTextPartsIsInTheDecodedBody) {
  std::string sWhyNot;
  const std::string sMbox = testutil::CorpusMbox(&sWhyNot);
  if (sMbox.empty()) GTEST_SKIP() << sWhyNot;
  testutil::ScratchDir dir;
  testutil::RunResult py = testutil::RunCorpusScript(dir, "words.py", kScript, sMbox);
  ASSERT_EQ(py.iExit, 0) << py.sErr;
  const std::string sData = testutil::ReadFile(sMbox);

  MimeDecoder dec;
  std::istringstream lines(py.sOut);
  std::string sLine, sMisses, sBody;
  int cMsgs = 0, cLong = 0, cPhrases = 0, cMissed = 0;
  while (std::getline(lines, sLine)) {
    size_t iTab1 = sLine.find('\t'), iTab2 = sLine.find('\t', iTab1 + 1);
    ASSERT_NE(iTab2, std::string::npos) << sLine;
    const size_t iOffset = std::stoul(sLine.substr(0, iTab1));
    const size_t cb = std::stoul(sLine.substr(iTab1 + 1, iTab2 - iTab1 - 1));
    ++cMsgs;
    if (cb > static_cast<size_t>(DECODE_INPUT_MAX)) {  // the field tests see the first 64 KiB only
      ++cLong;
      continue;
    }
    dec.Decode(sData.data() + iOffset, static_cast<int32_t>(cb));
    sBody.clear();
    for (int32_t i = 0; i < dec.BodySize(); ++i) {
      char ch = dec.Body()[i];
      bool fBlank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\v';
      if (!fBlank)
        sBody += ch;
      else if (!sBody.empty() && sBody.back() != ' ')
        sBody += ' ';
    }
    for (size_t i = iTab2 + 1; i < sLine.size();) {
      size_t iEnd = sLine.find('\t', i);
      if (iEnd == std::string::npos) iEnd = sLine.size();
      const std::string sPhrase = sLine.substr(i, iEnd - i);
      i = iEnd + 1;
      ++cPhrases;
      if (sBody.find(sPhrase) != std::string::npos) continue;
      if (++cMissed <= 20) sMisses += "at " + std::to_string(iOffset) + ": " + sPhrase + "\n";
    }
  }
  EXPECT_GT(cMsgs, 2000);
  EXPECT_GT(cPhrases, 100000);
  EXPECT_EQ(cMissed, 0) << cMissed << " of " << cPhrases << " phrases missed, first ones:\n"
                        << sMisses;
  RecordProperty("messages", cMsgs);
  RecordProperty("phrases", cPhrases);
  RecordProperty("over64KiB", cLong);
}

// The From and Subject lines with encoded words, as Python's email.header
// decodes them: offset, length, field name and decoded value per line.
constexpr char kHeaderScript[] = R"(
import email, sys
from email.header import decode_header, make_header
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
from corpusmail import messages
for o, raw in messages(sys.argv[1]):
    msg = email.message_from_bytes(raw)
    for name in ('From', 'Subject'):
        value = msg.get(name)
        if value is None or '=?' not in str(value):
            continue
        text = str(make_header(decode_header(str(value))))
        sys.stdout.buffer.write(('%d\t%d\t%s\t%s\n' % (o, len(raw), name, ' '.join(text.split()))).encode('utf-8'))
)";

// Every blank-separated piece of each such value is in the decoded field
// (pieces: Python puts blanks around a word decoded inside a word).
TEST(DecodeCorpus, EncodedFromAndSubjectLinesDecodeAsPythonDecodesThem) {
  std::string sWhyNot;
  const std::string sMbox = testutil::CorpusMbox(&sWhyNot);
  if (sMbox.empty()) GTEST_SKIP() << sWhyNot;
  testutil::ScratchDir dir;
  testutil::RunResult py = testutil::RunCorpusScript(dir, "headers.py", kHeaderScript, sMbox);
  ASSERT_EQ(py.iExit, 0) << py.sErr;
  const std::string sData = testutil::ReadFile(sMbox);

  MimeDecoder dec;
  std::istringstream lines(py.sOut);
  std::string sLine;
  int cFields = 0;
  while (std::getline(lines, sLine)) {
    std::istringstream fields(sLine);
    std::string sOffset, sSize, sName, sWant;
    std::getline(fields, sOffset, '\t');
    std::getline(fields, sSize, '\t');
    std::getline(fields, sName, '\t');
    std::getline(fields, sWant);
    dec.Decode(sData.data() + std::stoul(sOffset), static_cast<int32_t>(std::stoul(sSize)));
    int32_t iPos = 0, cb = 0;
    const char* pch = nullptr;
    ASSERT_TRUE(dec.NextField(sName.c_str(), &iPos, &pch, &cb)) << sLine;
    const std::string sGot(pch, static_cast<size_t>(cb));
    EXPECT_EQ(sGot.find("=?"), std::string::npos) << sGot;
    std::istringstream pieces(sWant);
    std::string sPiece;
    while (pieces >> sPiece) EXPECT_NE(sGot.find(sPiece), std::string::npos) << sPiece << " in " << sGot;
    ++cFields;
  }
  EXPECT_GE(cFields, 5) << "the corpus has five encoded From and Subject lines";
}

}  // namespace
