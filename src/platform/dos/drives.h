// The drive table: a drive for each mounted file system, the current drive
// and the current directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/files.h"
#include "platform/dos/listing.h"

constexpr uint8_t DriveCount = 26;  // A: to Z:

// 1 for A (a or A) to 26 for Z; 0 for a character that is no drive letter.
uint8_t DriveOfLetter(char letter);
char LetterOfDrive(uint8_t drive);

// The host directory of a drive, or "" when it is not ready.
const std::string& DriveHostRoot(uint8_t drive);

// The drive that holds an absolute host path, and the part of the path below
// its root ("" for the root). A file system that has no letter takes the one
// the host gives it, since the run needs it.
uint8_t DriveOfHostPath(const std::string& hostPath, std::string& below);

struct CurrentDirectory {
  std::string DosText;  // "\A\B" in DOS names, "" for the root
  int Depth = 0;        // components below the root
  bool Working = false;  // the working directory, reached by its own handle
  bool Known = true;     // false when the working directory has no path
  std::string HostPath;  // of one that is not the working directory, below the root
};
// The current directory of a ready drive: on the current drive the working
// directory, on every other the one the host keeps for it, else its root.
const CurrentDirectory& CurrentDirectoryOf(uint8_t drive);
// The listing of a drive's current directory.
Listing OpenCurrentListing(uint8_t drive);

// The DOS form of the label of the file system at the drive's root
// ("MYDISKLA.BEL"), or "" when there is none to be found.
std::string DriveLabelName(uint8_t drive);
