// The same mails through GMime 3 (Debian's libgmime-3.0-dev), for the
// choice between a MIME library and our own decoder: each mail parsed into
// GMime's object tree, its Subject and From decoded, and every text part's
// content decoded to UTF-8 (g_mime_text_part_get_text: transfer encoding
// and charset). GMime has no HTML-to-text step: the HTML mails measure its
// decoding of their bytes only. Built and run by ./run when GMime is there.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/decode/mails.h"

namespace {

using namespace mails;

struct Sum {
  size_t cb = 0;
};

void OnPart(GMimeObject* /*parent*/, GMimeObject* part, gpointer pData) {
  if (!GMIME_IS_TEXT_PART(part)) return;
  char* psz = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  if (psz) {
    static_cast<Sum*>(pData)->cb += strlen(psz);
    g_free(psz);
  }
}

size_t DecodeWithGMime(const std::string& sMsg) {
  GMimeStream* pStream = g_mime_stream_mem_new_with_buffer(sMsg.data(), sMsg.size());
  GMimeParser* pParser = g_mime_parser_new_with_stream(pStream);
  GMimeMessage* pMsg = g_mime_parser_construct_message(pParser, nullptr);
  Sum sum;
  if (pMsg) {
    const char* pszSubject = g_mime_message_get_subject(pMsg);
    if (pszSubject) sum.cb += strlen(pszSubject);
    InternetAddressList* pFrom = g_mime_message_get_from(pMsg);
    if (pFrom) {
      char* psz = internet_address_list_to_string(pFrom, nullptr, FALSE);
      if (psz) sum.cb += strlen(psz);
      g_free(psz);
    }
    g_mime_message_foreach(pMsg, OnPart, &sum);
    g_object_unref(pMsg);
  }
  g_object_unref(pParser);
  g_object_unref(pStream);
  return sum.cb;
}

void Decode(benchmark::State& state, const std::string& sMsg) {
  size_t cbOut = DecodeWithGMime(sMsg);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithGMime(sMsg));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sMsg.size()));
  state.counters["out/in"] = static_cast<double>(cbOut) / static_cast<double>(sMsg.size());
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  const Mails m = Make();
  for (const Case& c : m.aCase)
    benchmark::RegisterBenchmark((std::string("GMime/") + c.pszName).c_str(), Decode, c.sMsg);
  benchmark::RegisterBenchmark("GMime/plain article", Decode, m.sPlain);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
