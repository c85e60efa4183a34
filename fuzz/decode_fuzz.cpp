// The MIME decoder on any bytes as a message. Checks: the decoded text is
// valid UTF-8 with LF line ends, within its cap, laid out as header, empty
// line, body; decoding again gives the same text (no state carried from
// one message to the next), and decoding only the header or only the body
// gives the same part; the field lookup stays inside the header; the
// matchers run on the result. The needs-decoding check runs too.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "search/decode/decode.h"
#include "search/decode/dmatch.h"

namespace {

struct Matchers {
  DecodedPattern plain, folded, regex;
  FoldBuffer fold;
  Matchers() {
    plain.Compile("caf\xc3\xa9", false, true);
    folded.Compile("\xc3\x89T\xc3\x89 \xd0\x96", false, false);
    regex.Compile("^[[:alpha:]]+.[^x]$", true, false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  static MimeDecoder* pDec = new MimeDecoder;
  static Matchers* pMatch = new Matchers;
  const char* pch = reinterpret_cast<const char*>(pb);
  int32_t cbIn = static_cast<int32_t>(cb > 1u << 20 ? 1u << 20 : cb);

  unsigned fNeed = NeedsDecoding(pch, cbIn, false);
  unsigned fNeedBody = NeedsDecoding(pch, cbIn, true);
  FUZZ_CHECK((fNeedBody & ~NEED_8BIT_BODY) == fNeed);

  MimeDecoder& dec = *pDec;
  dec.Decode(pch, cbIn);
  FUZZ_CHECK(dec.Size() >= 0 && dec.Size() <= DECODE_OUTPUT_MAX);
  FUZZ_CHECK(dec.Text()[dec.Size()] == '\0');
  FUZZ_CHECK(IsValidUtf8(dec.Text(), dec.Size()));
  FUZZ_CHECK(memmem(dec.Text(), static_cast<size_t>(dec.Size()), "\r\n", 2) == nullptr);
  FUZZ_CHECK(dec.HeaderSize() >= 0 && dec.HeaderSize() <= dec.Size());
  FUZZ_CHECK(dec.Body() >= dec.Header() + dec.HeaderSize());
  FUZZ_CHECK(dec.Body() + dec.BodySize() == dec.Text() + dec.Size());
  std::string sFirst(dec.Text(), static_cast<size_t>(dec.Size()));

  for (const char* pszName : {"From", "Subject", "Newsgroups", "Path", "Return-Path"}) {
    int32_t iPos = 0, cbValue = 0;
    const char* pchValue = nullptr;
    int cFields = 0;
    while (dec.NextField(pszName, &iPos, &pchValue, &cbValue)) {
      FUZZ_CHECK(pchValue >= dec.Header() && cbValue >= 0);
      FUZZ_CHECK(pchValue + cbValue <= dec.Header() + dec.HeaderSize());
      FUZZ_CHECK(++cFields <= dec.HeaderSize());
    }
  }
  Matchers& m = *pMatch;
  m.plain.Match(dec.Text(), dec.Size(), &m.fold);
  m.folded.Match(dec.Text(), dec.Size(), &m.fold);
  m.regex.Match(dec.Body(), dec.BodySize(), &m.fold);

  dec.Decode(pch, cbIn);
  FUZZ_CHECK(std::string(dec.Text(), static_cast<size_t>(dec.Size())) == sFirst);

  // A caller that reads one part gets that part's text as the whole gives it.
  const std::string sHeader(dec.Header(), static_cast<size_t>(dec.HeaderSize()));
  const std::string sBody(dec.Body(), static_cast<size_t>(dec.BodySize()));
  dec.Decode(pch, cbIn, MimeDecoder::PART_BODY);
  FUZZ_CHECK(std::string(dec.Body(), static_cast<size_t>(dec.BodySize())) == sBody);
  dec.Decode(pch, cbIn, MimeDecoder::PART_HEADER);
  FUZZ_CHECK(std::string(dec.Header(), static_cast<size_t>(dec.HeaderSize())) == sHeader);
  return 0;
}
