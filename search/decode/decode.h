// The decoded text of a message: what a mail reader shows of its header
// and body, in UTF-8, for matching. Made from at most the first
// DECODE_INPUT_MAX bytes of the message (what the field tests see).
// Layout of the text: the header, one line per field ("Name: value\n",
// unfolded, encoded words decoded), an empty line, then the body: the text
// parts in order (text/html as the text a browser shows), each ending in a
// line break; a message/rfc822 part gives its header lines and its body.
// Other parts give nothing. Lines end in LF; the text never exceeds
// DECODE_OUTPUT_MAX bytes and is always valid UTF-8.
#pragma once

#include <cstdint>
#include <memory>

#include "search/decode/charset.h"

constexpr int32_t DECODE_INPUT_MAX = 65536;
constexpr int32_t DECODE_OUTPUT_MAX =
    4 * DECODE_INPUT_MAX;             // 3 bytes per input byte at most, and line breaks
constexpr int DECODE_DEPTH_MAX = 16;  // nested multiparts and messages followed

// needs.cpp
// Why a message has something to decode; 0: nothing, and its stored bytes
// are all there is to match.
enum : unsigned {
  NEED_ENCODED_WORD = 1u << 0,  // "=?" in the header
  NEED_QP = 1u << 1,            // a quoted-printable transfer encoding
  NEED_BASE64 = 1u << 2,        // a base64 transfer encoding
  NEED_CHARSET = 1u << 3,       // a charset other than US-ASCII or UTF-8
  NEED_HTML = 1u << 4,          // an HTML body
  NEED_MULTIPART = 1u << 5,     // multipart or message/* body
  NEED_8BIT_HEADER = 1u << 6,   // 8-bit header text that is not UTF-8
  NEED_8BIT_BODY = 1u << 7,     // 8-bit body that is not UTF-8, no charset (with fBody8Bit)
};
// A look at the header's Content-Type and Content-Transfer-Encoding lines
// and for "=?" and 8-bit bytes; with fBody8Bit also at the body's bytes when
// no charset is declared (8-bit text there may be windows-1252). Reads the
// header once (twice when it holds 8-bit bytes), no allocation.
unsigned NeedsDecoding(const char* pch, int32_t cb, bool fBody8Bit = false);

// True when the decoded text of the message (of its first DECODE_INPUT_MAX
// bytes) may hold a string of ASCII characters, without blanks or line
// ends, that its bytes do not hold: when somewhere in them stands an
// encoded word ("=?") or, at a line start, a Content-Type or
// Content-Transfer-Encoding field (a part's header is in the body) that
// asks for quoted-printable, base64, HTML or an encoding that does not
// keep ASCII. Without them the decoder only leaves bytes out, unfolds
// lines and converts charsets that keep ASCII where it stands. With piDate
// and a false answer, *piDate is where the header's first line that starts
// "Date: " begins, before a NUL or the LF pair, else cb (0 when that could
// lie past what was read): the date walk of a text not tested starts there.
bool MayDecodeNewAscii(const char* pch, int32_t cb, int32_t* piDate = nullptr);

// The same check in pieces, for a caller that walks the header anyway (the
// field tests): it hands over each header line that starts with 'C' or
// 'c', then, once it knows the header holds no "=?", no CR and no byte
// >= 0x80, finishes with the header's end. The answer is NeedsDecoding's
// (fBody8Bit false) for such a header.
struct NeedsFields {
  unsigned fNeed = 0;       // NEED_QP, NEED_BASE64, NEED_HTML, NEED_MULTIPART, NEED_CHARSET
  bool fCharset = false;    // some charset parameter was given
  Encoding enc = ENC_NONE;  // the last charset that needs conversion
};
// The field at iStart of pch[0, cb) (cb at most DECODE_INPUT_MAX), when it
// is Content-Type or Content-Transfer-Encoding (with its continuation lines).
void ExamineNeedsField(const char* pch, int32_t cb, int32_t iStart, NeedsFields* pFields);
// ExamineNeedsField with a memory of recent fields: the same Content-Type
// or Content-Transfer-Encoding line (byte for byte) is parsed once, then
// its answer reused; most mail carries one of a few such lines. One per
// thread (it is written on every look); no allocation.
class NeedsFieldCache {
 public:
  void Examine(const char* pch, int32_t cb, int32_t iStart, NeedsFields* pFields);

 private:
  static constexpr int ENTRIES = 32;
  static constexpr int32_t FIELD_MAX = 112;  // longer fields are not kept
  struct Entry {
    int32_t cb = -1;  // -1: empty
    char ach[FIELD_MAX];
    NeedsFields add;     // what the field adds (fNeed bits, fCharset)
    bool fEnc = false;   // it names a charset that needs conversion: add.enc
  };
  Entry a_[ENTRIES];
};

// The reasons for a message whose header, pch[0, cbHeader) up to the LF
// before the empty line, has only 7-bit bytes other than CR and no "=?".
unsigned FinishNeeds(const char* pch, int32_t cb, int32_t cbHeader, const NeedsFields& fields);

// A caller's look at a text part before its charset and HTML are undone:
// false when the part's text cannot matter to the caller, so the part is
// left out of the decoded text. pch[0, cb) is the part without its
// transfer encoding, in encoding enc; fHtml for text/html.
class PartFilter {
 public:
  virtual bool Wants(Encoding enc, bool fHtml, const char* pch, int32_t cb) const = 0;
  // The same look at a quoted-printable part before it is undone, pch[0,
  // cb) as stored: 0 it is not wanted, 1 it is, -1 undo it and ask Wants.
  virtual int WantsQuotedPrintable(Encoding enc, bool fHtml, const char* pch,
                                   int32_t cb) const = 0;

 protected:
  ~PartFilter() = default;
};

// decoder.cpp, mimewalk.cpp
// One thread's decoder: the output buffer and scratch areas are allocated
// once, by the constructor; Decode reuses them, so decoding allocates
// nothing in the steady state (an iconv handle or byte table is made the
// first time a charset is met). Decode never fails: what cannot be decoded
// is kept as text or skipped, as readers do.
class MimeDecoder {
 public:
  MimeDecoder();
  MimeDecoder(const MimeDecoder&) = delete;
  MimeDecoder& operator=(const MimeDecoder&) = delete;
  ~MimeDecoder();

  // What Decode writes: the message's own header lines, its body (with the
  // header lines of the messages embedded in it), or both.
  enum Parts : unsigned { PART_HEADER = 1, PART_BODY = 2, PART_ALL = 3 };
  // Decodes a message (header, empty line, body); bytes past
  // DECODE_INPUT_MAX are not read. A part left out is empty (a body left
  // out is not walked at all). With pFilter, a text part it does not want
  // gives nothing, as a non-text part gives nothing. The results below stay
  // valid until the next Decode.
  void Decode(const char* pch, int32_t cb, unsigned fParts = PART_ALL,
              const PartFilter* pFilter = nullptr);

  const char* Text() const { return pchOut_; }  // header, empty line, body; NUL after it
  int32_t Size() const { return cbOut_; }
  const char* Header() const { return pchOut_; }  // the header lines, each ending in LF
  int32_t HeaderSize() const { return cbHeader_; }
  const char* Body() const { return pchOut_ + cbBodyStart_; }
  int32_t BodySize() const { return cbOut_ - cbBodyStart_; }
  bool Truncated() const { return fTruncated_; }  // output cut at DECODE_OUTPUT_MAX
  int PartsLeftOut() const { return cLeftOut_; }   // text parts a filter did not want

  // The next field named pszName (compared without regard to case, colon
  // not included) at or after *piPos in the decoded header: its value
  // without the blanks after the colon and with its final LF, as the
  // stored-bytes side sees a value. Moves *piPos past the line. Returns
  // false when there is none.
  bool NextField(const char* pszName, int32_t* piPos, const char** ppchValue,
                 int32_t* pcbValue) const;

 private:
  struct Walk;  // mimewalk.cpp
  friend struct Walk;

  char* pchOut_;
  int32_t cbOut_ = 0;
  int32_t cbHeader_ = 0;
  int32_t cbBodyStart_ = 0;
  bool fTruncated_ = false;
  int cLeftOut_ = 0;
  std::unique_ptr<char[]> pOut_;     // DECODE_OUTPUT_MAX + 1
  std::unique_ptr<char[]> pPart_;    // DECODE_INPUT_MAX: a part without its transfer encoding
  std::unique_ptr<char[]> pUtf8_;    // DECODE_OUTPUT_MAX: an HTML part in UTF-8
  std::unique_ptr<char[]> pUnfold_;  // DECODE_INPUT_MAX: a header value unfolded
  std::unique_ptr<char[]> pWord_;    // DECODE_INPUT_MAX: encoded words' bytes
  CharsetConverter conv_;
};
