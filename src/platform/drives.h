// The drive table: which host directory each drive letter stands for, and
// the current drive and directories.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t DriveCount = 26;  // A: to Z:

// 1 for A (a or A) to 26 for Z; 0 for a character that is no drive letter.
uint8_t DriveOfLetter(char letter);
char LetterOfDrive(uint8_t drive);

// The drive whose root is the host's root directory; the first hard disk
// when none is.
uint8_t DriveOfHostRoot();

// The host directory of a drive, or "" when it is not ready.
const std::string& DriveHostRoot(uint8_t drive);

struct CurrentDirectory {
  std::string HostPath;  // absolute host path
  std::string DosText;   // "\A\B" in DOS names, "" for the root
  int Depth = 0;         // components below the root
};
// The current directory of a ready drive: on the current drive the working
// directory, on every other its root.
const CurrentDirectory& CurrentDirectoryOf(uint8_t drive);

// The DOS form of the label of the file system at the drive's root
// ("MYDISKLA.BEL"), or "" when there is none to be found.
std::string DriveLabelName(uint8_t drive);
