// The hand-made formatting and splitting must give what snprintf and strtok
// gave before them, byte for byte.
#include "search/deliver/outbuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btree/btree.h"
#include "search/deliver/keysplit.h"

namespace {

// Width 0 goes to PutDecimal and the others to PutDecimalRight; "%*lld" is the reference for both,
// since printf pads nothing at width 0. The NUL goes in through the returned pointer, so the
// strings agree only if that pointer is the end of the number.
TEST(PutDecimal, AsPrintfWithAndWithoutWidth) {
  const int64_t al[] = {0,         7,         -7,    9,          10,        -10,
                        9999,      10000,     12345, -999,       INT32_MAX, INT32_MIN,
                        INT64_MAX, INT64_MIN, 65536, -2147483647};
  for (int64_t l : al) {
    // The width is a minimum: at 4, the value 7 gets three blanks, -999 fits exactly and 12345
    // must come out uncut.
    for (int iWidth : {0, 1, 4, 12}) {
      char achWant[64], achGot[64];
      snprintf(achWant, sizeof achWant, "%*lld", iWidth, static_cast<long long>(l));
      *(iWidth == 0 ? PutDecimal(achGot, l) : PutDecimalRight(achGot, l, iWidth)) = '\0';
      EXPECT_STREQ(achGot, achWant) << l << " width " << iWidth;
    }
  }
}

// strtok_r over a copy of the key's first KEY_MAX bytes, as the writers did.
std::vector<std::string> ByStrtok(const std::string& sKey, const char* pszSep, int cFields) {
  char ach[KEY_MAX + 1];
  snprintf(ach, sizeof ach, "%s", sKey.c_str());
  std::vector<std::string> as;
  char* pszSave = nullptr;
  char* psz = ach;
  // strtok_r skips runs of separators, so ">>a>>b>c>d>e>" with four fields gives a, b, c and d,
  // and e is dropped.
  for (int i = 0; i < cFields; i++) {
    char* pszField = strtok_r(psz, pszSep, &pszSave);
    psz = nullptr;
    if (pszField == nullptr) break;
    as.push_back(pszField);
  }
  return as;
}

TEST(SplitKey, SameFieldsAsStrtok) {
  const std::string asKeys[] = {
      "19970225>0>1234>Re: a&lt;b   jo   alt.test",
      " >1>5>y",
      ">>a>>b>c>d>e>",
      "a>b",
      "",
      ">>>",
      "x>y>z>" + std::string(200, 'w'),
      std::string(118, 'k') + ">tail",
      "3,19970225,0,1234",
      ",,0,,,7,",
      "0, ,2,9",
  };
  for (const std::string& sKey : asKeys) {
    for (char chSep : {'>', ','}) {
      const char szSep[] = {chSep, '\0'};
      std::vector<std::string> asWant = ByStrtok(sKey, szSep, 4);
      char achWork[KEY_MAX + 1];
      char* apsz[4];
      int c = SplitKey(sKey.c_str(), chSep, achWork, apsz, 4);
      ASSERT_EQ(c, static_cast<int>(asWant.size())) << sKey;
      // All four slots are checked, because apsz starts uninitialised and SplitKey must null those
      // past its count: "a>b" split at '>' fills two and nulls two.
      for (int i = 0; i < 4; i++) {
        if (i < c)
          EXPECT_EQ(apsz[i], asWant[i]) << sKey << " field " << i;
        else
          EXPECT_EQ(apsz[i], nullptr) << sKey << " field " << i;
      }
    }
  }
}

}  // namespace
