#include "search/deliver/jsonline.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/decode/decode.h"
#include "search/decode/mimehdr.h"
#include "search/decode/textout.h"
#include "search/deliver/jsontext.h"
#include "search/deliver/outbuf.h"

namespace {

// A decoded value is at most three bytes for each byte (one byte to
// U+FFFD), and a value is within the tested text.
constexpr int32_t VALUE_MAX = DECODE_INPUT_MAX;
constexpr int32_t DECODED_MAX = 3 * VALUE_MAX;

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }


// The line at p (cbLeft bytes) names the field pszName ("message-id:",
// cbName bytes).
bool NamesField(const char* p, size_t cbLeft, const char* pszName, size_t cbName) {
  if (cbLeft < cbName) return false;
  for (size_t i = 0; i < cbName; ++i) {
    if (Lower(p[i]) != pszName[i]) return false;
  }
  return true;
}

// A value a reader shows as it stands: one line of ASCII with no encoded
// word. Most are, and need no trip through the decoder.
bool PlainValue(const char* pch, int32_t cb) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step; the byte after them is read for "=?" across the
  // edge, so a step needs seventeen.
  const __m128i vLf = _mm_set1_epi8('\n'), vEq = _mm_set1_epi8('='), vQ = _mm_set1_epi8('?');
  for (; cb - i >= 17; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i + 1));
    const __m128i vHit = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(a, _mm_setzero_si128()), _mm_cmpeq_epi8(a, vLf)),
        _mm_and_si128(_mm_cmpeq_epi8(a, vEq), _mm_cmpeq_epi8(b, vQ)));
    if (_mm_movemask_epi8(vHit) != 0) return false;
  }
#endif
  for (; i < cb; ++i) {
    const auto b = static_cast<unsigned char>(pch[i]);
    if (b >= 0x80 || b == '\n' || (b == '=' && i + 1 < cb && pch[i + 1] == '?')) return false;
  }
  return true;
}

// The value's bytes without the blanks, CRs and LFs at its ends.
void Trim(const char** ppch, int32_t* pcb) {
  const char* pch = *ppch;
  int32_t cb = *pcb;
  while (cb > 0 && (*pch == ' ' || *pch == '\t')) ++pch, --cb;
  while (cb > 0 && (pch[cb - 1] == '\n' || pch[cb - 1] == '\r' || pch[cb - 1] == ' ' ||
                    pch[cb - 1] == '\t'))
    --cb;
  *ppch = pch;
  *pcb = cb;
}

constexpr char NULL_TEXT[] = "null";

char* PutId(char* pch, const char* pchVal, int32_t cbVal) {
  const char* pchId;
  int32_t cbId;
  const char* p = pchVal;
  if (pchVal == nullptr || !NextMessageId(&p, pchVal + cbVal, &pchId, &cbId))
    return PutText(pch, NULL_TEXT, 4);
  return PutJsonString(pch, pchId, static_cast<size_t>(cbId));
}

}  // namespace

namespace {

// Whether a line starting with byte b needs a look: it may name one of the
// three id fields (their names start with different letters) or be the
// empty line. Other lines, continuations included, are passed over.
bool WantedStart(unsigned char b) {
  const unsigned char bLow = b | 0x20;
  return bLow == 'm' || bLow == 'i' || bLow == 'r' || b == '\n' || b == '\r';
}

// The next line start after p whose first byte is WantedStart, or pchEnd.
// A header per listed message: its line ends are found sixteen bytes a
// step (most steps hold none), and only their next bytes looked at.
const char* NextWantedLine(const char* p, const char* pchEnd) {
#if defined(__SSE2__)
  const __m128i vLf = _mm_set1_epi8('\n');
  while (pchEnd - p >= 16) {
    auto m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vLf)));
    while (m != 0) {
      const char* q = p + __builtin_ctz(m) + 1;
      if (q == pchEnd || WantedStart(static_cast<unsigned char>(*q))) return q;
      m &= m - 1;
    }
    p += 16;
  }
#endif
  for (; p < pchEnd; ++p) {
    if (*p == '\n' && (p + 1 == pchEnd || WantedStart(static_cast<unsigned char>(p[1]))))
      return p + 1;
  }
  return pchEnd;
}

// The start of the line after the one at p, or pchEnd.
const char* NextLine(const char* p, const char* pchEnd) {
  const char* pchLf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(pchEnd - p)));
  return pchLf ? pchLf + 1 : pchEnd;
}

}  // namespace

void FindIdFields(const char* pch, int32_t cb, IDFIELDS* pIds) {
  *pIds = IDFIELDS{};
  static constexpr const char* apszName[3] = {"message-id:", "in-reply-to:", "references:"};
  static constexpr size_t acbName[3] = {11, 12, 11};
  const char** appch[3] = {&pIds->pchMessageId, &pIds->pchInReplyTo, &pIds->pchReferences};
  int32_t* apcb[3] = {&pIds->cbMessageId, &pIds->cbInReplyTo, &pIds->cbReferences};
  const char* const pchEnd = pch + cb;
  const char* p = pch;  // a line start
  while (p < pchEnd) {
    if (*p == '\n' || (*p == '\r' && p + 1 < pchEnd && p[1] == '\n')) break;  // the empty line
    int i = -1;
    switch (Lower(*p)) {
      case 'm': i = 0; break;
      case 'i': i = 1; break;
      case 'r': i = 2; break;
      default: break;
    }
    if (i >= 0 && *appch[i] == nullptr &&
        NamesField(p, static_cast<size_t>(pchEnd - p), apszName[i], acbName[i])) {
      // The value runs on over the lines that start with a blank.
      const char* q = p;
      do {
        q = NextLine(q, pchEnd);
      } while (q < pchEnd && (*q == ' ' || *q == '\t'));
      *appch[i] = p + acbName[i];
      *apcb[i] = static_cast<int32_t>(q - *appch[i]);
      p = q;  // a line start of its own
      continue;
    }
    p = NextWantedLine(p, pchEnd);
  }
}

bool NextMessageId(const char** ppch, const char* pchEnd, const char** ppchId, int32_t* pcbId) {
  const char* p = *ppch;
  for (;;) {
    const char* pchOpen = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(pchEnd - p)));
    if (pchOpen == nullptr) return false;
    const char* pchClose =
        static_cast<const char*>(memchr(pchOpen, '>', static_cast<size_t>(pchEnd - pchOpen)));
    if (pchClose == nullptr) return false;
    // A '<' inside is a new start: "<a <b@c>" gives "<b@c>".
    const char* pchInner = static_cast<const char*>(
        memchr(pchOpen + 1, '<', static_cast<size_t>(pchClose - pchOpen - 1)));
    if (pchInner != nullptr) {
      p = pchInner;
      continue;
    }
    *ppchId = pchOpen;
    *pcbId = static_cast<int32_t>(pchClose + 1 - pchOpen);
    *ppch = pchClose + 1;
    return true;
  }
}

JsonLineMaker::JsonLineMaker(const Criteria* pCrit)
    : pUnfold_(new char[VALUE_MAX]),
      pWord_(new char[VALUE_MAX]),
      pOut_(new char[DECODED_MAX]),
      snippet_(pCrit) {}

char* JsonLineMaker::PutDecoded(char* pch, const char* pchVal, int32_t cbVal) {
  if (pchVal == nullptr) return PutText(pch, "\"\"", 2);
  Trim(&pchVal, &cbVal);
  if (cbVal > VALUE_MAX) cbVal = VALUE_MAX;
  if (PlainValue(pchVal, cbVal)) return PutJsonString(pch, pchVal, static_cast<size_t>(cbVal));
  TextOut out(pOut_.get(), DECODED_MAX);
  DecodeHeaderValue(pchVal, cbVal, HeaderScratch{pUnfold_.get(), pWord_.get(), VALUE_MAX}, conv_,
                    out);
  return PutJsonString(pch, out.Data(), static_cast<size_t>(out.Size()));
}

namespace {

constexpr char KEY_FILE[] = "{\"file\":";
constexpr char KEY_START[] = ",\"start\":";
constexpr char KEY_SIZE[] = ",\"size\":";
constexpr char KEY_DATE[] = ",\"date\":";
constexpr char KEY_FROM[] = ",\"from\":";
constexpr char KEY_SUBJECT[] = ",\"subject\":";
constexpr char KEY_GROUPS[] = ",\"newsgroups\":";
constexpr char KEY_ID[] = ",\"message_id\":";
constexpr char KEY_REPLY[] = ",\"in_reply_to\":";
constexpr char KEY_REFS[] = ",\"references\":[";
constexpr char KEY_SNIPPET[] = "],\"snippet\":";
constexpr char LINE_END[] = "]}\n";

constexpr size_t Len(const char* psz) { return std::char_traits<char>::length(psz); }

template <size_t N>
char* PutKey(char* pch, const char (&ach)[N]) {
  return PutText(pch, ach, N - 1);
}

}  // namespace

const char* JsonLineMaker::Make(const FOUNDMSG& msg, const char* pchFile, size_t cbFile,
                               size_t* pcbLine, bool* pfDated, MSGDATE* pDate,
                               LineRoom* pRoom) {
  const MSGVIEW& view = *msg.pView;
  IDFIELDS ids;
  FindIdFields(msg.pchText, static_cast<int32_t>(msg.cbGot), &ids);
  // The most the line can take: every value byte escaped (decoded values
  // grow three times first), and the fixed text.
  auto Decoded = [](int32_t cb) {
    return JSON_ESCAPE_MAX * 3 * static_cast<size_t>(cb < VALUE_MAX ? cb : VALUE_MAX) + 2;
  };
  const size_t cbMost = cbFile + 3 * DECIMAL_MAX + ISO_DATE_MAX + 2 + Decoded(view.cbFromVal) +
                        Decoded(view.cbSubjectVal) + Decoded(view.cbGroupsVal) +
                        JSON_ESCAPE_MAX * (static_cast<size_t>(ids.cbMessageId) +
                                           ids.cbInReplyTo + 2 * static_cast<size_t>(ids.cbReferences)) +
                        JSON_ESCAPE_MAX * SNIPPET_BYTES_MAX + 16 + 256;
  if (pRoom == nullptr && cbLineMax_ < cbMost) {
    cbLineMax_ = cbMost < 65536 ? 65536 : cbMost;
    pLine_.reset(new char[cbLineMax_]);
  }
  char* const pchStart = pRoom != nullptr ? pRoom->Room(cbMost) : pLine_.get();
  char* pch = PutKey(pchStart, KEY_FILE);
  pch = PutText(pch, pchFile, cbFile);
  pch = PutKey(pch, KEY_START);
  pch = PutDecimal(pch, msg.lMsgOfs);
  pch = PutKey(pch, KEY_SIZE);
  pch = PutDecimal(pch, msg.cbMsg);
  pch = PutKey(pch, KEY_DATE);
  *pfDated = ReadMessageDate(view.pchDateVal, view.cbDateVal, pDate);
  if (*pfDated) {
    *pch++ = '"';
    pch = PutIsoDate(pch, *pDate);
    *pch++ = '"';
  } else {
    pch = PutText(pch, NULL_TEXT, Len(NULL_TEXT));
  }
  pch = PutKey(pch, KEY_FROM);
  pch = PutDecoded(pch, view.pchFromVal, view.cbFromVal);
  pch = PutKey(pch, KEY_SUBJECT);
  pch = PutDecoded(pch, view.pchSubjectVal, view.cbSubjectVal);
  pch = PutKey(pch, KEY_GROUPS);
  pch = PutDecoded(pch, view.pchGroupsVal, view.cbGroupsVal);
  pch = PutKey(pch, KEY_ID);
  pch = PutId(pch, ids.pchMessageId, ids.cbMessageId);
  pch = PutKey(pch, KEY_REPLY);
  pch = PutId(pch, ids.pchInReplyTo, ids.cbInReplyTo);
  pch = PutKey(pch, KEY_REFS);
  if (ids.pchReferences != nullptr) {
    const char* p = ids.pchReferences;
    const char* pchEnd = p + ids.cbReferences;
    const char* pchId;
    int32_t cbId;
    bool fFirst = true;
    while (NextMessageId(&p, pchEnd, &pchId, &cbId)) {
      if (!fFirst) *pch++ = ',';
      fFirst = false;
      pch = PutJsonString(pch, pchId, static_cast<size_t>(cbId));
    }
  }
  if (snippet_.Active()) {
    pch = PutKey(pch, KEY_SNIPPET);
    const char* pchSnippet;
    int32_t cbSnippet;
    if (snippet_.Make(msg.pchText, static_cast<int32_t>(msg.cbGot), &pchSnippet, &cbSnippet))
      pch = PutJsonString(pch, pchSnippet, static_cast<size_t>(cbSnippet));
    else
      pch = PutText(pch, NULL_TEXT, Len(NULL_TEXT));
    pch = PutText(pch, "}\n", 2);
  } else {
    pch = PutKey(pch, LINE_END);
  }
  *pcbLine = static_cast<size_t>(pch - pchStart);
  return pchStart;
}
