// Helpers of the decoder tests: a message decoded by one shared decoder
// (reused, as the scan reuses it), and its header and body as strings.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "search/decode/decode.h"

namespace decodetest {

inline MimeDecoder& Decoder() {
  static MimeDecoder* pDec = new MimeDecoder;
  return *pDec;
}

struct Decoded {
  std::string sHeader;
  std::string sBody;
  std::string sText;
};

inline Decoded Decode(const std::string& sMsg) {
  MimeDecoder& dec = Decoder();
  dec.Decode(sMsg.data(), static_cast<int32_t>(sMsg.size()));
  return {std::string(dec.Header(), static_cast<size_t>(dec.HeaderSize())),
          std::string(dec.Body(), static_cast<size_t>(dec.BodySize())),
          std::string(dec.Text(), static_cast<size_t>(dec.Size()))};
}

// A header value decoded: the value of a one-field header.
inline std::string HeaderValue(const std::string& sValue) {
  Decoded d = Decode("Subject: " + sValue + "\n\n");
  std::string s = d.sHeader.substr(9);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace decodetest
