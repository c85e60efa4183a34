// The JSON listing's object of one selected message, one line:
//   {"file":F,"start":N,"size":N,"date":D,"from":S,"subject":S,
//    "newsgroups":S,"message_id":I,"in_reply_to":I,"references":[I,...]
//    [,"snippet":S or null]}\n
// date: ISO 8601 in the header's own zone, or null; from, subject and
// newsgroups: the values the header walk found, unfolded and decoded to
// UTF-8 (RFC 2047 words), "" when absent; message_id, in_reply_to: the
// first <...> of the field, or null; references: every <...> in order;
// snippet (snippet.h) only when the run has a body or whole-message
// criterion, null when no hit was found.
// The maker allocates its scratch once; the line buffer grows to the
// longest line met and is reused.
#pragma once

#include <cstdint>
#include <memory>

#include "search/decode/charset.h"
#include "search/deliver/msgdate.h"
#include "search/deliver/snippet.h"
#include "search/scan/sink.h"

// Where a line may be made in place: room for at least cb bytes, valid
// until the line is handed on (the JSON store's next block, say).
class LineRoom {
 public:
  virtual char* Room(size_t cb) = 0;

 protected:
  ~LineRoom() = default;
};

class JsonLineMaker {
 public:
  // pCrit: the run's criteria, for the snippet (null: none).
  explicit JsonLineMaker(const Criteria* pCrit = nullptr);

  // The line of msg, valid until the next call; its length in *pcbLine.
  // pchFile (cbFile bytes) is the file's name already as a JSON string
  // with its quotes. *pfDated and *pDate: the date read, for the order.
  // pRoom, when given, is where the line is made; else the maker's buffer.
  const char* Make(const FOUNDMSG& msg, const char* pchFile, size_t cbFile, size_t* pcbLine,
                   bool* pfDated, MSGDATE* pDate, LineRoom* pRoom = nullptr);

 private:
  // Appends the decoded value as a JSON string at pch; returns the end.
  char* PutDecoded(char* pch, const char* pchVal, int32_t cbVal);

  std::unique_ptr<char[]> pUnfold_, pWord_, pOut_;
  std::unique_ptr<char[]> pLine_;  // grows to the longest line's bound
  size_t cbLineMax_ = 0;
  CharsetConverter conv_;
  SnippetMaker snippet_;
};

// The values of the fields Message-ID, In-Reply-To and References of a
// header (names in any case; the first field of each name; continuation
// lines included). A value is null when its field is absent.
struct IDFIELDS {
  const char* pchMessageId = nullptr;
  int32_t cbMessageId = 0;
  const char* pchInReplyTo = nullptr;
  int32_t cbInReplyTo = 0;
  const char* pchReferences = nullptr;
  int32_t cbReferences = 0;
};
// Walks the header at pch (cb bytes, up to its empty line).
void FindIdFields(const char* pch, int32_t cb, IDFIELDS* pIds);

// The next <...> id in [*ppch, pchEnd): true with its bounds, and *ppch
// past it.
bool NextMessageId(const char** ppch, const char* pchEnd, const char** ppchId, int32_t* pcbId);
