// Optional corpus test (skipped without the mail corpus or python3): the
// phrases a reader sees in the corpus's text parts but that its stored
// bytes do not hold (split by a soft line break, written as =3D, in
// Latin-1 quoted-printable, in base64) are found by zelk -B on a base made
// from the corpus. A sample, spread over the messages, keeps it fast.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/testutil/corpus_script.h"

namespace {

// Prints, tab-separated, up to three phrases of three words per message
// that Python's email package finds in a text/plain part (single blanks
// between the words, so a search text can hold them) and that the
// message's stored bytes lack; at most 40 phrases in all.
constexpr char kScript[] = R"(
import email, re, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
from corpusmail import messages, text_parts
differ = re.compile('[\ufffd\x80-\x9f\'"\\\\]')
out = []
for o, raw in messages(sys.argv[1]):
    if len(raw) > 60000:
        continue
    found = []
    for text in text_parts(email.message_from_bytes(raw), unknown_charset=None):
        for line in text.split('\n'):
            words = line.split(' ')
            for i in range(len(words) - 2):
                p = ' '.join(words[i:i + 3])
                if len(p) < 12 or p != p.strip() or '  ' in p or differ.search(p) or p[0] in '-!:\\':
                    continue
                if p.encode('utf-8') in raw or p.encode('latin-1', 'replace') in raw:
                    continue
                found.append(p)
    out.extend(sorted(set(found))[:3])
for p in out[:40]:
    sys.stdout.buffer.write((p + '\n').encode('utf-8'))
)";

TEST(DecodedCorpus, PhrasesOnlyTheReaderSeesAreFound) {
  std::string sWhyNot;
  const std::string sMbox = testutil::CorpusMbox(&sWhyNot);
  if (sMbox.empty()) GTEST_SKIP() << sWhyNot;
  testutil::ScratchDir dir;
  const testutil::RunResult phrases = testutil::RunCorpusScript(dir, "phrases.py", kScript, sMbox);
  ASSERT_EQ(phrases.iExit, 0) << phrases.sErr;
  testutil::RunOptions mk;
  mk.args = {"--mbox", sMbox, "-o", dir / "mail.9x"};
  ASSERT_EQ(testutil::Run("mkbase", mk).iExit, 0);

  std::istringstream in(phrases.sOut);
  std::string sPhrase, sMissed;
  int cPhrases = 0, cMissed = 0, cRawFound = 0;
  while (std::getline(in, sPhrase)) {
    ++cPhrases;
    testutil::RunOptions opt;
    opt.args = {"-Ot", "-B" + sPhrase, dir / "mail.9x"};
    const testutil::RunResult r = testutil::Run("zelk", opt);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    if (r.sOut.find(sPhrase) == std::string::npos) {
      ++cMissed;
      sMissed += sPhrase + "\n";
    }
    opt.args.insert(opt.args.begin(), "-R");
    if (testutil::Run("zelk", opt).sOut.find(sPhrase) != std::string::npos) ++cRawFound;
  }
  EXPECT_GE(cPhrases, 20);
  EXPECT_EQ(cMissed, 0) << cMissed << " of " << cPhrases << " phrases not found:\n" << sMissed;
  EXPECT_LT(cRawFound, cPhrases);  // the stored bytes alone miss them (unless another mail has one)
  RecordProperty("phrases", cPhrases);
  RecordProperty("foundWithR", cRawFound);
}

}  // namespace
