// The process's surroundings on POSIX: working directory, environment and
// the local time zone.
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "platform/host_files.h"

extern char** environ;

std::string HostRootPath() { return "/"; }

std::string HostWorkingDirectory() {
  char* path = getcwd(nullptr, 0);
  if (!path) return "";
  std::string text = path;
  free(path);
  return text;
}

std::vector<std::string_view> HostEnvironment() {
  std::vector<std::string_view> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

namespace {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

bool HostZoneOffset(int64_t seconds, int64_t& offset) {
  const time_t t = time_t(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return false;
  // From the fields rather than tm_gmtoff, so that a zone that counts leap
  // seconds gives them too.
  const int64_t days = DaysFromCivil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
  offset = days * 86400 + int64_t(local.tm_hour) * 3600 + int64_t(local.tm_min) * 60 + local.tm_sec - seconds;
  return true;
}
