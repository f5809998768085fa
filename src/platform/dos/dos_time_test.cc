#include "platform/dos/dos_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace {

// Zones as rules, so that no zone database is needed; by default Central
// European time: UTC+1, and UTC+2 from the last Sunday of March 01:00 UTC to
// the last Sunday of October 01:00 UTC. The packer keeps the offsets it met for
// the life of the process, whose zone never changes, so each test packs
// instants in quarter hours that no other test packs.
class DosTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) SavedZone = zone;
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  }
  static void UseZone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }
  void TearDown() override {
    if (SavedZone) setenv("TZ", SavedZone->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> SavedZone;
};

struct Local {
  int Year, Month, Day, Hour, Min, Sec;
};

uint32_t Packed(const Local& t) {
  const uint32_t date = (uint32_t(t.Year - 1980) << 9) | (uint32_t(t.Month) << 5) | uint32_t(t.Day);
  const uint32_t time = (uint32_t(t.Hour) << 11) | (uint32_t(t.Min) << 5) | uint32_t(t.Sec / 2);
  return (date << 16) | time;
}

struct Case {
  int64_t Seconds;
  Local Time;
};

// Packs the cases in order and then in reverse: a cache that kept an earlier
// answer for a later instant fails one way or the other.
void CheckBothWays(const std::vector<Case>& cases) {
  const auto check = [](const Case& c) {
    EXPECT_EQ(PackDosTime(c.Seconds), Packed(c.Time)) << c.Seconds;
    DateTime t;
    UnpackDosTime(PackDosTime(c.Seconds), t);
    EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec}),
              (std::vector<int>{c.Time.Year, c.Time.Month, c.Time.Day, c.Time.Hour, c.Time.Min, c.Time.Sec}))
        << c.Seconds;
  };
  for (const Case& c : cases) check(c);
  for (auto c = cases.rbegin(); c != cases.rend(); ++c) check(*c);
}

TEST_F(DosTimeTest, EachInstantIsPackedWithItsOwnZoneOffset) {
  // The same quarter hour of another day, the other side of a change.
  CheckBothWays({
      {1610714097, {2021, 1, 15, 13, 34, 56}},   // 2021-01-15 12:34:57Z, winter; odd seconds round down
      {1626352496, {2021, 7, 15, 14, 34, 56}},   // 2021-07-15 12:34:56Z, summer
      {1616893199, {2021, 3, 28, 1, 59, 58}},    // 2021-03-28 00:59:59Z, the last winter second
      {1616893200, {2021, 3, 28, 3, 0, 0}},      // 01:00:00Z, summer: 02:00-02:59 never happens
      {1616892600, {2021, 3, 28, 1, 50, 0}},     // 00:50:00Z, and 15 minutes later
      {1616893500, {2021, 3, 28, 3, 5, 0}},      // 01:05:00Z
      {1635641999, {2021, 10, 31, 2, 59, 58}},   // 2021-10-31 00:59:59Z, the last summer second
      {1635642000, {2021, 10, 31, 2, 0, 0}},     // 01:00:00Z, winter: 02:00-02:59 again
      {1635640200, {2021, 10, 31, 2, 30, 0}},    // 00:30:00Z, the first 02:30
      {1635643800, {2021, 10, 31, 2, 30, 0}},    // 01:30:00Z, the second 02:30
      {1635641700, {2021, 10, 31, 2, 55, 0}},    // 00:55:00Z, and 15 minutes later
      {1635642600, {2021, 10, 31, 2, 10, 0}},    // 01:10:00Z
      {1625133600, {2021, 7, 1, 12, 0, 0}},      // 2021-07-01 10:00:00Z, summer; then 184 days
      {1641031200, {2022, 1, 1, 11, 0, 0}},      // 2022-01-01 10:00:00Z, winter; then 546 days
      {1688205600, {2023, 7, 1, 12, 0, 0}},      // 2023-07-01 10:00:00Z, summer again
      {1640993400, {2022, 1, 1, 0, 30, 0}},      // 2021-12-31 23:30:00Z, already the next year here
  });
}

// Lord Howe Island's kind of zone: UTC+10:30, and UTC+11 from the first Sunday
// of October 02:00 (15:30 UTC the day before) to the first Sunday of April
// 03:00 (16:00 UTC the day before). A change on the half hour of UTC: a
// cache of whole hours answers with one offset on both sides.
TEST_F(DosTimeTest, HalfHourZoneIsPackedOnBothSidesOfEachChange) {
  UseZone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0/3");
  CheckBothWays({
      {1728140400, {2024, 10, 6, 1, 30, 0}},    // 2024-10-05 15:00:00Z, +10:30
      {1728141300, {2024, 10, 6, 1, 45, 0}},    // 15:15:00Z
      {1728142199, {2024, 10, 6, 1, 59, 58}},   // 15:29:59Z, the last second at +10:30
      {1728142200, {2024, 10, 6, 2, 30, 0}},    // 15:30:00Z, +11: 02:00-02:29 never happens
      {1728143100, {2024, 10, 6, 2, 45, 0}},    // 15:45:00Z
      {1743867000, {2025, 4, 6, 2, 30, 0}},     // 2025-04-05 15:30:00Z, +11: the first 02:30
      {1743867900, {2025, 4, 6, 2, 45, 0}},     // 15:45:00Z
      {1743868799, {2025, 4, 6, 2, 59, 58}},    // 15:59:59Z, the last second at +11
      {1743868800, {2025, 4, 6, 2, 30, 0}},     // 16:00:00Z, +10:30: the second 02:30
      {1743869700, {2025, 4, 6, 2, 45, 0}},     // 16:15:00Z
      {1743870600, {2025, 4, 6, 3, 0, 0}},      // 16:30:00Z
      {1721008800, {2024, 7, 15, 12, 30, 0}},   // 2024-07-15 02:00:00Z, winter; then 184 days
      {1736906400, {2025, 1, 15, 13, 0, 0}},    // 2025-01-15 02:00:00Z, summer
      {1735649999, {2024, 12, 31, 23, 59, 58}}, // 2024-12-31 12:59:59Z
      {1735651800, {2025, 1, 1, 0, 30, 0}},     // 13:30:00Z, already the next year here
  });
}

// A zone that changes at a quarter past the hour of UTC, which a rule may
// give: UTC+5:45, and UTC+6:45 from the last Sunday of March 02:00 (20:15 UTC
// the day before) to the last Sunday of October 03:00 (20:15 UTC the day
// before). A cache of half hours answers with one offset on both sides.
TEST_F(DosTimeTest, QuarterHourChangesArePackedOnBothSides) {
  UseZone("<+0545>-5:45<+0645>-6:45,M3.5.0,M10.5.0/3");
  CheckBothWays({
      {1711828800, {2024, 3, 31, 1, 45, 0}},    // 2024-03-30 20:00:00Z, +5:45
      {1711829699, {2024, 3, 31, 1, 59, 58}},   // 20:14:59Z, the last second at +5:45
      {1711829700, {2024, 3, 31, 3, 0, 0}},     // 20:15:00Z, +6:45
      {1711830600, {2024, 3, 31, 3, 15, 0}},    // 20:30:00Z
      {1729972800, {2024, 10, 27, 2, 45, 0}},   // 2024-10-26 20:00:00Z, +6:45
      {1729973699, {2024, 10, 27, 2, 59, 58}},  // 20:14:59Z, the last second at +6:45
      {1729973700, {2024, 10, 27, 2, 0, 0}},    // 20:15:00Z, +5:45: 02:00-02:59 again
      {1729974600, {2024, 10, 27, 2, 15, 0}},   // 20:30:00Z
      {1718438400, {2024, 6, 15, 14, 45, 0}},   // 2024-06-15 08:00:00Z, summer; then 184 days
      {1734336000, {2024, 12, 16, 13, 45, 0}},  // 2024-12-16 08:00:00Z, winter
  });
}

// The ends of what a DOS date holds and the leap days near them, in the
// default zone (UTC+1 in winter).
TEST_F(DosTimeTest, DatesAreClampedToTheDosRangeAndLeapDaysKept) {
  const Local earliest = {1980, 1, 1, 0, 0, 0}, latest = {2107, 12, 31, 23, 59, 58};
  CheckBothWays({
      {INT64_MIN, earliest},
      {-1, earliest},                            // 1969-12-31 23:59:59Z
      {315529199, earliest},                     // 1979-12-31 22:59:59Z, still 1979 here
      {315529200, {1980, 1, 1, 0, 0, 0}},        // 23:00:00Z
      {315532800, {1980, 1, 1, 1, 0, 0}},        // 1980-01-01 00:00:00Z
      {951780600, {2000, 2, 29, 0, 30, 0}},      // 2000-02-28 23:30:00Z
      {951825601, {2000, 2, 29, 13, 0, 0}},      // 2000-02-29 12:00:01Z
      {951867000, {2000, 3, 1, 0, 30, 0}},       // 2000-02-29 23:30:00Z
      {4107499200, {2100, 2, 28, 13, 0, 0}},     // 2100-02-28 12:00:00Z, no leap day in 2100
      {4107540600, {2100, 3, 1, 0, 30, 0}},      // 2100-02-28 23:30:00Z
      {4233729600, {2104, 2, 29, 13, 0, 0}},     // 2104-02-29 12:00:00Z
      {4354776000, {2107, 12, 31, 13, 0, 0}},    // 2107-12-31 12:00:00Z
      {4354815599, {2107, 12, 31, 23, 59, 58}},  // 22:59:59Z
      {4354815600, latest},                      // 23:00:00Z, 2108 here
      {4354819200, latest},                      // 2108-01-01 00:00:00Z
      {int64_t(1) << 62, latest},                // past any year the C library counts
      {INT64_MAX, latest},
  });
}

}  // namespace
