// Packed DOS time stamps.
#include <ctime>

#include "platform/dos.h"
#include "platform/dos_time.h"

// The date fills the high half and its year the top bits, so packed stamps compare as numbers in
// order of time. Local time is used, and years outside 1980 to 2107 are clamped, since seven bits
// hold only 0 to 127.
uint32_t PackDosTime(int64_t seconds) {
  constexpr uint32_t Earliest = (((0u << 9) | (1u << 5) | 1u) << 16);
  constexpr uint32_t Latest = (((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);
  const time_t t = time_t(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return Earliest;
  const int year = local.tm_year + 1900;
  if (year < 1980) return Earliest;
  if (year > 2107) return Latest;
  const uint32_t date = (uint32_t(year - 1980) << 9) | (uint32_t(local.tm_mon + 1) << 5) | uint32_t(local.tm_mday);
  const uint32_t time = (uint32_t(local.tm_hour) << 11) | (uint32_t(local.tm_min) << 5) | uint32_t(local.tm_sec / 2);
  return (date << 16) | time;
}

// Seconds are stored halved, so an odd one comes back lower: 59 is kept as 29 and read as 58.
void UnpackDosTime(uint32_t packed, DateTime& time) {
  const uint16_t date = uint16_t(packed >> 16), clock = uint16_t(packed & 0xFFFF);
  time.Year = uint16_t((date >> 9) + 1980);
  time.Month = (date >> 5) & 0x0F;
  time.Day = date & 0x1F;
  time.Hour = clock >> 11;
  time.Min = (clock >> 5) & 0x3F;
  time.Sec = uint16_t((clock & 0x1F) * 2);
}
