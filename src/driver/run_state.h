// The run's record: the target as typed and found, and its drive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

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

extern RunRecord RunState;
