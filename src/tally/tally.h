// The directory tally: counts the files, bytes, attribute classes and
// sub-directories of a whole tree into TallyCounters.
#pragma once

#include <cstdint>
#include <string>

struct TallyRecord {
  int64_t TotalBytes = 0;
  uint64_t SubdirCount = 0;
  uint64_t FileCount = 0;
  uint64_t SystemCount = 0;
  uint64_t ReadOnlyCount = 0;
  uint64_t HiddenCount = 0;
};

// The totals of the run's tally; the report later reuses four of them.
extern TallyRecord TallyCounters;

// Walks `directory` depth first and adds what it finds to TallyCounters,
// showing each file on row 2. "" is the current directory.
void TallyDirectory(std::string directory);
