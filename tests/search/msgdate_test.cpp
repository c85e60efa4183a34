// The Date value read whole for the JSON listing: the forms mailers wrote,
// the zone kept for the text and taken off for the UTC order, and what
// gives no date.
#include "search/deliver/msgdate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(MessageDate, KnownFormsGiveTheTextInTheirZoneAndUtcSeconds) {
  // Many rows name one instant: 14:03:22 at -0500 and 21:03:22 at +0200 are both 19:03:22 UTC, or
  // 734036602. A missing zone counts as UTC and missing seconds as 0, hence 734036580 for 12:03
  // PDT. Year 93 becomes 1993 and 00 becomes 2000. Dates before 1970 give negative seconds.
  const struct {
    const char* pszValue;
    const char* pszIso;  // null: no date
    long long lUtc;
  } cases[] = {
      {"Mon, 5 Apr 1993 14:03:22 -0500\n", "1993-04-05T14:03:22-05:00", 734036602},
      {"5 Apr 93 19:03:22 GMT", "1993-04-05T19:03:22Z", 734036602},
      {"Monday, 05-Apr-93 21:03:22 +0200 (MET DST)", "1993-04-05T21:03:22+02:00", 734036602},
      {"Mon Apr  5 19:03:22 1993", "1993-04-05T19:03:22Z", 734036602},
      {"Mon, 5 Apr 1993 12:03 PDT", "1993-04-05T12:03:00-07:00", 734036580},
      {"Wed, 21 Apr 1993 08:28:50 +02", "1993-04-21T08:28:50+02:00", 735373730},
      {"Thu, 29 Feb 1996 23:59:59 +0000", "1996-02-29T23:59:59Z", 825638399},
      {"Fri, 1 Jan 1960 00:00:00 +0100", "1960-01-01T00:00:00+01:00", -315622800},
      {"Sat, 1 Jan 00 00:00:00 UT", "2000-01-01T00:00:00Z", 946684800},
      {"5 APRIL 1993 14:03:22 est", "1993-04-05T14:03:22-05:00", 734036602},
      {"5 apr 1993 19:03:22 z", "1993-04-05T19:03:22Z", 734036602},
      {"5 Apr 1993 19:03:22 UTCX", "1993-04-05T19:03:22Z", 734036602},
      {"30 Feb 1993 10:00:00 GMT", nullptr, 0},
      {"5 Apr 1993 24:00:00 GMT", nullptr, 0},
      {"5 Apr 1993 GMT", nullptr, 0},
      {"sometime last week", nullptr, 0},
      {"5 Apr 1993 10:00:00 +9999", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszValue);
    MSGDATE d{};
    // The length is passed without the terminating zero, and rows both with and without a line end
    // must be read.
    const bool fRead = ReadMessageDate(c.pszValue, static_cast<int32_t>(strlen(c.pszValue)), &d);
    ASSERT_EQ(fRead, c.pszIso != nullptr);
    if (!fRead) continue;
    char ach[ISO_DATE_MAX];
    // PutIsoDate fills ach and returns the length. Both arguments are evaluated before the string
    // is built, so the constructor copies the finished text.
    EXPECT_EQ(std::string(ach, PutIsoDate(ach, d)), c.pszIso);
    EXPECT_EQ(d.lUtc, c.lUtc);
  }
  MSGDATE d{};
  // A missing Date value, null with length 0, must be answered with false like an empty one.
  EXPECT_FALSE(ReadMessageDate(nullptr, 0, &d));
}

}  // namespace

namespace {

// The common forms are read at one go; the same value with one blank more
// before the month goes through the token walk: both must give the same
// answer for any numbers, in range or not.
TEST(MessageDate, CommonFormAsTheTokenWalkReadsIt) {
  // No weekday, the seven real ones in mixed case, and one that does not exist: the two readings
  // must agree on that too.
  static const char* const apszWeekday[] = {"", "Mon, ", "tue, ", "WED, ", "Thu, ", "Fri, ",
                                            "Sat, ", "Sun, ", "Xyz, "};
  static const char* const apszMonth[] = {"Jan", "feb", "MAR", "Apr", "May", "Jun", "Jul",
                                          "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The two signs stand for numeric zones and get their digits below; the others are used as they
  // are, among them an unknown name and one with a stray dot.
  static const char* const apszZone[] = {"+", "-", "GMT", "ut", "Z", "EDT", "pst", "XYZ", "GMT."};
  static const char* const apszTail[] = {"", "\n", " (EST)\n", "(EST)", " \r\n", " x"};
  // The fixed seed makes a failing case come back when the test is run again.
  std::mt19937 rng32(1993);
  auto rng = [&rng32] { return static_cast<unsigned>(rng32()); };
  for (int iCase = 0; iCase < 30000; ++iCase) {
    char achDay[16], achRest[80];
    // Day 0 can occur here, and further down hours up to 25 and minutes and seconds up to 61.
    // Values just outside the range thus turn up often among the valid ones.
    snprintf(achDay, sizeof achDay, "%s%u ", apszWeekday[rng() % 9], rng() % 32);
    const unsigned iYear = rng() % 10000;
    const char* pszZone = apszZone[rng() % 9];
    char achZone[8];
    if (pszZone[0] == '+' || pszZone[0] == '-')
      snprintf(achZone, sizeof achZone, "%c%02u%02u", pszZone[0], rng() % 26, rng() % 62);
    else
      snprintf(achZone, sizeof achZone, "%s", pszZone);
    // Width and year are drawn apart from each other. Year 7 prints as "07" or "0007", and 1993
    // keeps all four digits even at width 2, so short, padded and full years all occur.
    snprintf(achRest, sizeof achRest, "%s %0*u %02u:%02u:%02u %s%s", apszMonth[rng() % 12],
             rng() % 2 ? 4 : 2, rng() % 2 ? iYear : iYear % 100, rng() % 26, rng() % 62,
             rng() % 62, achZone, apszTail[rng() % 6]);
    const std::string sCommon = std::string(achDay) + achRest;
    // The day part already ends in a blank, so this makes two before the month, the only
    // difference between the two values.
    const std::string sWalked = std::string(achDay) + " " + achRest;
    SCOPED_TRACE(sCommon);
    MSGDATE a{}, b{};
    const bool fA = ReadMessageDate(sCommon.data(), static_cast<int32_t>(sCommon.size()), &a);
    const bool fB = ReadMessageDate(sWalked.data(), static_cast<int32_t>(sWalked.size()), &b);
    ASSERT_EQ(fA, fB);
    if (!fA) continue;
    // The fields are compared as well as the UTC seconds, since a wrong zone and a wrong hour
    // could cancel out in lUtc.
    ASSERT_EQ(a.lUtc, b.lUtc);
    ASSERT_EQ(a.iZoneMinutes, b.iZoneMinutes);
    // Packs the date into one number, 5 April 1993 as 19930405, so one comparison covers three
    // fields.
    ASSERT_EQ(a.iYear * 10000 + a.iMonth * 100 + a.iDay, b.iYear * 10000 + b.iMonth * 100 + b.iDay);
    ASSERT_EQ(a.iHour * 10000 + a.iMinute * 100 + a.iSecond,
              b.iHour * 10000 + b.iMinute * 100 + b.iSecond);
  }
}

}  // namespace
