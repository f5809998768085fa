// The drive table: which host directory each drive letter stands for.
#pragma once

#include <string>

// The host directory of drive `letter` (A-Z), or "" when it is not ready.
std::string DriveHostRoot(char letter);

struct CurrentDirectory {
  std::string HostPath;  // absolute host path
  std::string DosText;   // "\A\B" in DOS names, "" for the root
  int Depth = 0;         // components below the root
};
// The current directory of a ready drive: for C: the working directory.
const CurrentDirectory& CurrentDirectoryOf(char letter);

// The DOS form of the label of the file system at the drive's root
// ("MYDISKLA.BEL"), or "" when there is none to be found.
std::string DriveLabelName(char letter);
