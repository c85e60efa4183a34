// zelk's decoded matching end to end, on a small base of hand-made mails:
// each criterion is met by the stored bytes or the decoded text (a negated
// one by neither), -R keeps to the stored bytes, and -Ot shows the decoded
// text of what was selected.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

// A quoted-printable body whose soft line break falls right before the
// 64 KiB the tests read: "near=\nedgeword" lies wholly inside them,
// "past=\nedgeword" begins after them.
std::string EdgeMail() {
  std::string s =
      "From: edge@example.org\nSubject: edge\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMessage-ID: <m4@t>\n"
      "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n";
  const std::string sLine(70, 'x');
  while (s.size() < 65536 - 200) s += sLine + "=\n";
  s += " near=\nedgeword ";
  while (s.size() < 65536 + 100) s += sLine + "=\n";
  s += " past=\nedgeword\n";
  return s;
}

const std::vector<std::string> kMails = {
    // 0: encoded words in From and Subject; quoted-printable Latin-1 body
    "From: =?ISO-8859-1?Q?Mich=E8l?= <m@example.org>\n"
    "Subject: =?UTF-8?B?U2l0dGluZyBCdWxsIMO8YmVyIGFsbGVz?=\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMessage-ID: <m0@t>\n"
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n\n"
    "I bought two APC battery =\nbackups; openssl (=3D 0.9.5a) escribi=F3 hoy\n",
    // 1: nothing to decode
    "From: plain@example.org\nSubject: plain\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMessage-ID: <m1@t>\n\n"
    "nothing to decode here, APC battery backups\n",
    // 2: HTML only, with entities and a script
    "From: news@example.com\nSubject: letter\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMessage-ID: <m2@t>\n"
    "Content-Type: text/html; charset=utf-8\n\n"
    "<html><body><p>Caf&eacute; &amp; cr&egrave;me</p>"
    "<script>var secretword = 1;</script></body></html>\n",
    // 3: base64 windows-1251 text part in a multipart ("Привет, Жук!")
    "From: ru@example.ru\nSubject: ru\nDate: Mon, 02 Feb 1998 10:00:00 +0000\nMessage-ID: <m3@t>\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
    "Content-Type: text/plain; charset=windows-1251\nContent-Transfer-Encoding: base64\n\n"
    "z/Do4uXyLCDG8+ohCg==\n--b1--\n",
    EdgeMail(),
};

class DecodedMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sMbox;
    for (const std::string& s : kMails) sMbox += "From x@y Thu Jan  1 00:00:00 1998\n" + s + "\n";
    RunOptions opt;
    opt.args = {"--mbox", dir_.Write("m.mbox", sMbox), "-o", dir_ / "m.9x"};
    ASSERT_EQ(testutil::Run("mkbase", opt).iExit, 0);
  }

  RunResult Zelk(std::vector<std::string> args) {
    RunOptions opt;
    opt.args = std::move(args);
    opt.args.push_back(dir_ / "m.9x");
    return testutil::Run("zelk", opt);
  }

  // The numbers of the mails -Ot shows, from their Message-IDs.
  std::set<int> Selected(std::vector<std::string> args) {
    args.insert(args.begin(), "-Ot");
    const RunResult r = Zelk(args);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    std::set<int> found;
    for (int i = 0; i < static_cast<int>(kMails.size()); ++i) {
      if (r.sOut.find("<m" + std::to_string(i) + "@t>") != std::string::npos) found.insert(i);
    }
    return found;
  }

  ScratchDir dir_;
};

TEST_F(DecodedMatchTest, StoredBytesOrDecodedTextAndRawForTheStoredBytesOnly) {
  struct Case {
    std::string sCrit;
    std::set<int> decoded;  // selected by default
    std::set<int> raw;      // selected with -R
  };
  const std::vector<Case> cases = {
      {"-BAPC battery backups", {0, 1}, {1}},  // soft line break
      {"-B(= 0.9.5a)", {0}, {}},               // =3D
      {"-Bescribió", {0}, {}},                 // Latin-1 in quoted-printable
      {"-B!escribió", {1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"-B!APC battery", {2, 3, 4}, {2, 3, 4}},
      {"-FMichèl", {0}, {}},
      {"-F!Michèl", {1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"-S\\sitting bull ÜBER", {0}, {}},
      {"-H\\MICHÈL", {0}, {}},
      {"-W\\michÈl", {0}, {}},
      {"-B\\CAFÉ & Crème", {2}, {}},
      {"-Bsecretword", {2}, {2}},  // in the stored bytes only: found as today
      {"-B:Caf. &", {2}, {}},      // '.' takes one character
      {"-B\\жук", {3}, {}},
      {"-B\\:^пр.вет, ЖУК", {3}, {}},
      {"-B:[[:alpha:]]{6}, Жук", {3}, {}},
      {"-Bnearedgeword", {4}, {}},
      {"-Bpastedgeword", {}, {}},  // past the 64 KiB the tests read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Selected({c.sCrit}), c.decoded) << c.sCrit;
    EXPECT_EQ(Selected({"-R", c.sCrit}), c.raw) << "-R " << c.sCrit;
  }
}

TEST_F(DecodedMatchTest, OtShowsTheDecodedTextOnStandardOutputAndNothingElse) {
  RunResult r = Zelk({"-Ot", "-Bbackups"});
  EXPECT_EQ(r.iExit, 0);
  const std::string sBase = dir_ / "m.9x";
  EXPECT_NE(r.sOut.find("==> " + sBase + " at offset "), std::string::npos) << r.sOut;
  EXPECT_NE(r.sOut.find(": decoded\nFrom: Michèl <m@example.org>\nSubject: Sitting Bull über "
                        "alles\n"),
            std::string::npos)
      << r.sOut;
  EXPECT_NE(r.sOut.find("\n\nI bought two APC battery backups; openssl (= 0.9.5a) escribió hoy\n"),
            std::string::npos)
      << r.sOut;
  EXPECT_NE(r.sOut.find(": nothing to decode, the stored text\nFrom: plain@example.org\n"),
            std::string::npos)
      << r.sOut;
  EXPECT_EQ(r.sOut.find("Zelk"), std::string::npos) << r.sOut;

  r = Zelk({"-Ot", "-Bzzzzqqq"});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "");
  EXPECT_NE(r.sErr.find("No messages found meeting the specified criteria"), std::string::npos);

  r = Zelk({"-Ot", "-Om", "-Bx"});
  EXPECT_EQ(r.iExit, 3);
  EXPECT_EQ(r.sOut, "");
}

TEST_F(DecodedMatchTest, ARangeTheDecodedSideRefusesMatchesTheStoredBytesWithAWarning) {
  const RunResult r = Zelk({"-Oh", "-B:[а-я]"});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_NE(r.sErr.find("matches the stored bytes only"), std::string::npos) << r.sErr;
}

}  // namespace
