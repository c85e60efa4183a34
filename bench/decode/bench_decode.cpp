// Micro benchmark of the MIME decoder alone (Google Benchmark): messages of
// about 60 KiB made at start-up from generated text in each charset family,
// decoded again and again by one decoder; the figure is MB/s of stored
// message bytes. Also the needs-decoding check on a plain article and on
// the same mails, matching on decoded text, and memcpy of the same bytes
// as the floor; and the transfer decoders alone on the encoded text, base64
// at each vector level. Built and run by ./run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/decode/mails.h"
#include "search/decode/decode.h"
#include "search/decode/dmatch.h"
#include "search/decode/transfer.h"

namespace {

using namespace mails;

// Measures message decoding, the transfer decoders, the needs-decoding check, pattern matching and
// plain copying over mails built once in main. Each function repeats one call on a fixed input and
// turns the iterations into MB/s of input, except Match, which counts decoded body bytes. Set-up
// stays outside the timed loop: Decode decodes once beforehand, and Match has the body and the
// compiled pattern ready. main registers one benchmark per input, and nothing is measured until
// RunSpecifiedBenchmarks.
void Decode(benchmark::State& state, const std::string& sMsg) {
  MimeDecoder dec;
  dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
  for (auto _ : state) {
    dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
    benchmark::DoNotOptimize(dec.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sMsg.size()));
  state.counters["out/in"] = static_cast<double>(dec.Size()) / static_cast<double>(sMsg.size());
}

// The transfer decoding alone (no MIME walk, no charset): MB/s of encoded
// bytes.
enum Transfer { QP, BASE64, BASE64_SCALAR, BASE64_SSSE3 };

void Undo(benchmark::State& state, const std::string& sIn, Transfer t) {
  // As large as the input, which suffices because neither coding grows when undone: base64 turns
  // four characters into three bytes, quoted-printable three into one or one into one.
  std::vector<char> out(sIn.size());
  const auto cb = static_cast<int32_t>(sIn.size());
  int32_t cbOut = 0;
  for (auto _ : state) {
    switch (t) {
      case QP: cbOut = DecodeQuotedPrintable(sIn.data(), cb, out.data()); break;
      case BASE64: cbOut = DecodeBase64(sIn.data(), cb, out.data()); break;
      case BASE64_SCALAR: cbOut = DecodeBase64At(VECTOR_NONE, sIn.data(), cb, out.data()); break;
      case BASE64_SSSE3: cbOut = DecodeBase64At(VECTOR_SSSE3, sIn.data(), cb, out.data()); break;
    }
    benchmark::DoNotOptimize(cbOut);
    // DoNotOptimize covers only the length; this makes the compiler treat the bytes written to out
    // as needed too.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sIn.size()));
  // The last result serves for the ratio. Lines of 76 base64 characters and a newline carry 57
  // bytes in 77, about 0.74; with CRLF it is 57 in 78, about 0.73.
  state.counters["out/in"] = static_cast<double>(cbOut) / static_cast<double>(sIn.size());
}

void Needs(benchmark::State& state, const std::string& sMsg, bool fBody) {
  for (auto _ : state)
    benchmark::DoNotOptimize(NeedsDecoding(sMsg.data(), static_cast<int32_t>(sMsg.size()), fBody));
  // The whole message counts even where only the header is of interest, so for those runs the time
  // per call says more than the MB/s.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sMsg.size()));
}

void Copy(benchmark::State& state, const std::string& sMsg) {
  // Allocated and filled with zeros before the loop, so the first copy does not pay for new pages.
  std::vector<char> buf(sMsg.size());
  for (auto _ : state) {
    memcpy(buf.data(), sMsg.data(), sMsg.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sMsg.size()));
}

void Match(benchmark::State& state, const std::string& sMsg, const char* pszPat, bool fRegex,
           bool fCase) {
  MimeDecoder dec;
  dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
  DecodedPattern pat;
  pat.Compile(pszPat, fRegex, fCase);
  FoldBuffer fold;
  for (auto _ : state) benchmark::DoNotOptimize(pat.Match(dec.Body(), dec.BodySize(), &fold));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dec.BodySize());
}

}  // namespace

int main(int argc, char** argv) {
  const Mails m = Make();
  const std::vector<Case>& aCase = m.aCase;
  const std::string& sPlain = m.sPlain;
  const std::string& sAscii = m.sAscii;
  for (const Case& c : aCase)
    benchmark::RegisterBenchmark((std::string("Decode/") + c.pszName).c_str(), Decode, c.sMsg);
  benchmark::RegisterBenchmark("Decode/plain article", Decode, sPlain);
  // These three differ in how often an escape interrupts the text: accented letters in 3% of the
  // words, in 15%, and Cyrillic in half of them, where one letter takes two escapes, such as
  // =D0=B0 for U+0430.
  benchmark::RegisterBenchmark("Transfer/qp, plain text lines with soft breaks", Undo, m.sQpLines,
                               QP);
  benchmark::RegisterBenchmark("Transfer/qp, windows-1252 (15% accented words)", Undo,
                               QuotedPrintable(m.sLatin), QP);
  benchmark::RegisterBenchmark("Transfer/qp, utf-8 (half Cyrillic)", Undo,
                               QuotedPrintable(m.sUtf8), QP);
  benchmark::RegisterBenchmark("Transfer/base64, 76-character lines", Undo, Base64(m.sUtf8),
                               BASE64);
  benchmark::RegisterBenchmark("Transfer/base64, CRLF lines", Undo, Crlf(Base64(m.sUtf8)), BASE64);
  benchmark::RegisterBenchmark("Transfer/base64, 76-character lines, SSSE3 step", Undo,
                               Base64(m.sUtf8), BASE64_SSSE3);
  benchmark::RegisterBenchmark("Transfer/base64, 76-character lines, no vector step", Undo,
                               Base64(m.sUtf8), BASE64_SCALAR);
  benchmark::RegisterBenchmark("NeedsDecoding/plain article, header only", Needs, sPlain, false);
  benchmark::RegisterBenchmark("NeedsDecoding/news article, 11 header lines", Needs, m.sNews,
                               false);
  benchmark::RegisterBenchmark("NeedsDecoding/list mail, 2.4 KB header", Needs, m.sList, false);
  benchmark::RegisterBenchmark("NeedsDecoding/plain article, with body bytes", Needs, sPlain, true);
  // aCase is picked by position: 2 is qp/windows-1252 and 7, used further down, is
  // 8bit/windows-1251. A case inserted before them in Make() would change what these benchmarks
  // measure while their names stay.
  benchmark::RegisterBenchmark("NeedsDecoding/qp mail 60 KB, header only", Needs, aCase[2].sMsg,
                               false);
  benchmark::RegisterBenchmark("NeedsDecoding/ascii mail 60 KB, no charset, with body bytes", Needs,
                               Mail("text/plain", nullptr, nullptr, sAscii), true);
  benchmark::RegisterBenchmark("memcpy/plain article (floor)", Copy, sPlain);
  benchmark::RegisterBenchmark("memcpy/60 KB mail (floor)", Copy, aCase[2].sMsg);
  // No word of the generated text contains a z, so none of the four patterns is found and no early
  // hit shortens a pass.
  benchmark::RegisterBenchmark("Match/plain exact, decoded qp latin", Match, aCase[2].sMsg,
                               "zzz not there", false, true);
  benchmark::RegisterBenchmark("Match/plain folded, decoded qp latin", Match, aCase[2].sMsg,
                               "ZZZ NOT THERE", false, false);
  benchmark::RegisterBenchmark("Match/regex, decoded qp latin", Match, aCase[2].sMsg, "caf. zzz",
                               true, false);
  benchmark::RegisterBenchmark("Match/regex folded, decoded cyrillic", Match, aCase[7].sMsg,
                               "ЖУК.ZZ", true, false);
  // Takes the library's own options out of argv; a filter given there is applied to the names
  // registered above when the run starts.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
