// Packed DOS time stamps.
#include "platform/dos/dos_time.h"

#include <chrono>
#include <climits>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/program/world.h"
#include "platform/host/files.h"

constexpr uint32_t EarliestDosTime = (((0u << 9) | (1u << 5) | 1u) << 16);

struct ZoneBucket {
  int64_t Bucket = INT64_MIN;
  int64_t Offset = 0;  // local seconds minus UTC seconds
  bool Valid = false;
};

// Converting every time of a walk to local time would cost the walk more than
// its names, so three answers are kept.
struct TimePacker {
  // The zone's offset for each quarter hour met (every zone change and leap
  // second since 1980 falls on a quarter hour of UTC): a tenth of a walk's
  // instructions on trees with many different times.
  ZoneBucket Offsets[64];
  // The packed date of the last day met, since most files of a tree share few
  // days: under 1 % of a walk.
  int64_t LastDay = INT64_MIN;
  uint32_t LastDate = 0;
  // The last time packed, since files made together share their second: 2 to
  // 4 % of a walk.
  int64_t LastSeconds = INT64_MIN;
  uint32_t LastPacked = EarliestDosTime;  // what the earliest time packs to
};

namespace {

constexpr int64_t Quarter = 900;

TimePacker& Packer() { return WorldPart(World().Times); }

// The days a DOS date can hold, counted from 1970 like sys_days. The
// conversion below works on 32 bits, so days outside are settled first.
constexpr int64_t FirstDosDay = std::chrono::sys_days{std::chrono::year{1980} / 1 / 1}.time_since_epoch().count();
constexpr int64_t LastDosDay = std::chrono::sys_days{std::chrono::year{2107} / 12 / 31}.time_since_epoch().count();

// Rounded down, and without overflow for any time.
constexpr int64_t FloorDiv(int64_t n, int64_t d) { return n / d - (n % d < 0); }

// Local time as seconds counted like UTC ones; false when it is unknown.
bool LocalSeconds(int64_t seconds, int64_t& local) {
  const int64_t bucket = FloorDiv(seconds, Quarter);
  ZoneBucket& entry = Packer().Offsets[uint64_t(bucket) % 64];
  if (entry.Bucket != bucket) {
    entry.Bucket = bucket;
    entry.Valid = host::ZoneOffset(seconds, entry.Offset);
  }
  if (!entry.Valid) return false;
  local = seconds + entry.Offset;  // cannot overflow: the C library counted its year
  return true;
}

uint32_t PackLocalTime(TimePacker& packer, int64_t seconds) {
  constexpr uint32_t Earliest = EarliestDosTime;
  constexpr uint32_t Latest = (((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);
  int64_t local;
  // The offset is unknown only to a year an int cannot count (a tmpfs keeps
  // such times): long before 1980 or long after 2107.
  if (!LocalSeconds(seconds, local)) return seconds < 0 ? Earliest : Latest;
  const int64_t days = FloorDiv(local, 86400);
  if (days != packer.LastDay) {
    if (days < FirstDosDay) return Earliest;
    if (days > LastDosDay) return Latest;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    packer.LastDay = days;
    packer.LastDate = (uint32_t(int(date.year()) - 1980) << 9) | (unsigned(date.month()) << 5) | unsigned(date.day());
  }
  const int64_t clock = local - days * 86400;
  const uint32_t time = (uint32_t(clock / 3600) << 11) | (uint32_t(clock / 60 % 60) << 5) | uint32_t(clock % 60 / 2);
  return (packer.LastDate << 16) | time;
}

}  // namespace

uint32_t PackDosTime(int64_t seconds) {
  TimePacker& packer = Packer();
  if (seconds != packer.LastSeconds) {
    packer.LastSeconds = seconds;
    packer.LastPacked = PackLocalTime(packer, seconds);
  }
  return packer.LastPacked;
}

void UnpackDosTime(uint32_t packed, DateTime& time) {
  const uint16_t date = uint16_t(packed >> 16), clock = uint16_t(packed & 0xFFFF);
  time.Year = uint16_t((date >> 9) + 1980);
  time.Month = (date >> 5) & 0x0F;
  time.Day = date & 0x1F;
  time.Hour = clock >> 11;
  time.Min = (clock >> 5) & 0x3F;
  time.Sec = uint16_t((clock & 0x1F) * 2);
}
