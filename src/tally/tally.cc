// The recursive walk of the directory tally.
#include "tally/tally.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/process.h"

TallyRecord TallyCounters;

namespace {

constexpr size_t ProgressWidth = 79;  // never wraps on the 80-column screen

void ShowProgress(std::string_view directory, std::string_view name) {
  MoveCursor(1, 2);
  const std::string_view shownDirectory = directory.substr(0, ProgressWidth);
  WriteText(shownDirectory);
  WriteText(name.substr(0, ProgressWidth - shownDirectory.size()));
  ClearToLineEnd();
}

// Hard links let a tree's apparent size pass what 64 bits hold: the sum stops
// at the largest value rather than wrapping. Sizes are never negative.
int64_t AddBytes(int64_t total, int64_t size) {
  constexpr int64_t Largest = std::numeric_limits<int64_t>::max();
  return size > Largest - total ? Largest : total + size;
}

void CountFile(const SearchRecord& entry) {
  ++TallyCounters.FileCount;
  TallyCounters.TotalBytes = AddBytes(TallyCounters.TotalBytes, entry.Size);
  if (entry.Attr & ReadOnlyBit) ++TallyCounters.ReadOnlyCount;
  if (entry.Attr & SystemBit) ++TallyCounters.SystemCount;
  if (entry.Attr & HiddenBit) ++TallyCounters.HiddenCount;
}

// The directory text of the level being walked. Each level appends an entry's
// name to it and cuts it back after, so a deep tree holds its path once.
std::string WalkedDirectory;

// The levels walked on the stack the tally was called on; a tree deeper than
// that is walked on, from there down, a stack of its own reserved large, so a
// shallow tree starts no thread for it.
constexpr size_t LevelsOnCallersStack = 64;
size_t WalkedDepth = 0;

void TallyWalkedDirectory();

void TallySubdirectory() {
  ++WalkedDepth;
  if (WalkedDepth == LevelsOnCallersStack) {
    RunWithDeepStack(TallyWalkedDirectory);
  } else {
    TallyWalkedDirectory();
  }
  --WalkedDepth;
}

void TallyWalkedDirectory() {
  const size_t length = WalkedDirectory.size();
  SearchRecord entry;
  FindFirstEntry(WalkedDirectory + "*.*", AnyFile, entry);
  while (SearchStatus == 0) {
    if (!(entry.Attr & (VolumeLabelBit | DirectoryBit))) {
      ShowProgress(WalkedDirectory, entry.Name);
      CountFile(entry);
    }
    if (entry.Attr == DirectoryBit && entry.Name[0] != '.') {
      ++TallyCounters.SubdirCount;
      WalkedDirectory += entry.Name;
      WalkedDirectory += '\\';
      TallySubdirectory();
      WalkedDirectory.resize(length);
    }
    FindNextEntry(entry);
  }
}

}  // namespace

void TallyDirectory(std::string directory) {
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  WalkedDirectory = std::move(directory);
  // The walk recurses once a level: the stack limit must not decide how deep
  // a tree it can count (TallySubdirectory).
  ExpectWalk(DirectoryBit);
  WalkedDepth = 0;
  TallyWalkedDirectory();
  ExpectWalk(0);
}
