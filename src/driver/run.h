// The run of the program and its two global records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

struct RunRecord {
  DateTime TargetTime;
  uint8_t DriveNumber = 0;  // 1 = A, 2 = B, 3 = C ...
  std::string TargetPath;
  std::string TargetDir;
  std::string TargetName;
  std::string TargetExt;
  SearchRecord TargetEntry;
  bool IsDirectory = false;
};

struct TallyRecord {
  int64_t TotalBytes = 0;
  uint64_t SubdirCount = 0;
  uint64_t FileCount = 0;
  uint64_t SystemCount = 0;
  uint64_t ReadOnlyCount = 0;
  uint64_t HiddenCount = 0;
};

extern RunRecord RunState;
extern TallyRecord TallyCounters;

void HideCursor();
void RestoreCursor();
void WaitForKey();

// The whole run, from the command line to the closing screen; never returns.
[[noreturn]] void RunProgram();
