// The process's surroundings on POSIX: working directory, environment and
// the local time zone.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files.h"
#include "platform/host/slash_paths.h"
#include "platform/host/threads.h"

extern char** environ;

namespace host {

int64_t ConfiguredWorkers() {
  const char* value = getenv("TAV_WORKERS");
  const std::string_view text = value ? value : "";
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return -1;
  uint32_t count = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
  return result.ec == std::errc::result_out_of_range ? int64_t(UINT32_MAX) : int64_t(count);
}

bool IsHostPath(std::string_view text) { return text.find('/') != std::string_view::npos; }

char HostPathMark() { return '/'; }

PathParts SplitHostPath(std::string_view path, bool typed) { return SplitSlashPath(path, typed); }

char PathSeparator() { return '/'; }

std::string JoinPath(std::string_view directory, std::string_view name) { return JoinPathWith(directory, name, '/'); }

bool PathBelow(std::string_view path, std::string_view directory, std::string& below) {
  return path.starts_with('/') && PathBelowWith(path, directory, '/', below);
}

std::string WorkingDirectory() {
  char* path = getcwd(nullptr, 0);
  if (!path) return "";
  std::string text = path;
  free(path);
  return text;
}

std::vector<std::string_view> Environment() {
  std::vector<std::string_view> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

// POSIX keeps one working directory, for no drive of its own.
std::string DriveDirectory(char) { return ""; }

// The bytes the shell passed, as names are bytes here.
std::vector<std::string> CommandArguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)};
}

bool SameEnvironmentName(std::string_view a, std::string_view b) { return a == b; }

namespace {

// Whether times are converted in the zone TZ names or in UTC, decided once.
struct LocalZone {
  bool Checked = false;
  bool Utc = false;
};

LocalZone Zone;

// A TZ that names an existing file which is not a regular one: the C library
// would load it as a zone file, and a FIFO blocks that for ever (where even
// Ctrl-C cannot reach), a directory or a device makes no zone. Relative names
// are under the zone directory, as the C library takes them. A name that
// names no file (a rule such as "CET-1CEST,M3.5.0,M10.5.0/3") is the C
// library's to read.
bool ZoneNamesNoZoneFile() {
  const char* tz = std::getenv("TZ");
  if (!tz) return false;
  if (*tz == ':') ++tz;
  if (!*tz) return false;
  std::string path = tz;
  if (*tz != '/') {
    const char* directory = std::getenv("TZDIR");
    path = std::string(directory && *directory ? directory : "/usr/share/zoneinfo") + "/" + tz;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

bool ZoneOffset(int64_t seconds, int64_t& offset) {
  if (!Zone.Checked) {
    Zone.Checked = true;
    Zone.Utc = ZoneNamesNoZoneFile();
  }
  if (Zone.Utc) {
    offset = 0;
    return true;
  }
  const time_t t = time_t(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return false;
  // From the fields rather than tm_gmtoff, so that a zone that counts leap
  // seconds gives them too.
  const int64_t days = DaysFromCivil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
  offset = days * 86400 + int64_t(local.tm_hour) * 3600 + int64_t(local.tm_min) * 60 + local.tm_sec - seconds;
  return true;
}

}  // namespace host
