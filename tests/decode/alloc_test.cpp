// No allocation per message: once a decoder has met a message's charsets,
// decoding it again (and matching on the result) allocates nothing. The
// test binary's operator new counts while a flag is up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "search/decode/decode.h"
#include "search/decode/dmatch.h"

namespace {
std::atomic<bool> gfCount{false};
std::atomic<long> gcNew{0};
}  // namespace

void* operator new(size_t cb) {
  if (gfCount.load(std::memory_order_relaxed)) gcNew.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(cb ? cb : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// The pair is malloc and free underneath, as the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(DecoderMemory, NoAllocationInTheSteadyState) {
  const std::vector<std::string> asMsg = {
      "Subject: =?iso-8859-1?q?caf=E9?=\nContent-Type: text/plain; charset=koi8-r\n"
      "Content-Transfer-Encoding: base64\n\n9tXL\n",
      "Subject: x\nContent-Type: multipart/alternative; boundary=b\n\n--b\n"
      "Content-Type: text/html; charset=shift_jis\nContent-Transfer-Encoding: quoted-printable\n\n"
      "<p>=93=FA=96{ &eacute;</p>\n--b\nContent-Type: message/rfc822\n\nSubject: "
      "=?utf-8?b?w6k=?=\n\nin\n--b--\n",
      "Subject: plain\n\nnothing to decode\n",
  };
  MimeDecoder dec;
  DecodedPattern plain, regex;
  ASSERT_EQ(plain.Compile("\xc3\x89", false, false), 0);
  ASSERT_EQ(regex.Compile("caf.", true, false), 0);
  FoldBuffer fold;
  auto run = [&] {
    for (const std::string& s : asMsg) {
      NeedsDecoding(s.data(), static_cast<int32_t>(s.size()));
      dec.Decode(s.data(), static_cast<int32_t>(s.size()));
      plain.Match(dec.Text(), dec.Size(), &fold);
      regex.Match(dec.Text(), dec.Size(), &fold);
    }
  };
  run();  // meets the charsets: their tables and iconv handles are made
  gcNew = 0;
  gfCount = true;
  for (int i = 0; i < 10; ++i) run();
  gfCount = false;
  EXPECT_EQ(gcNew.load(), 0);
  std::string sHeader(dec.Header(), static_cast<size_t>(dec.HeaderSize()));
  EXPECT_EQ(sHeader, "Subject: plain\n") << "the last message was decoded";
}

}  // namespace
