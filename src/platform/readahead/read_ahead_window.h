// The bounds of what is read ahead of a walk, for the read-ahead and for the
// tests that check it keeps within them.
#pragma once

#include <cstddef>
#include <cstdint>

// The window: what may be read ahead of the walk. At any time at most
// `Names` names of directories listed ahead and `Facts` facts of entries told
// ahead are held, plus what the walk reads on its own thread because it
// needs it, as it would without workers: the one directory it is listing for
// itself, and in each directory on its path that is read ahead, the slice of
// `SliceEntries` entries it is in. At most `Scans` directories are open for
// it.
struct ReadAheadWindow {
  static constexpr int64_t Names = 8192, Facts = 8192;
  static constexpr size_t SliceEntries = 256;
  static constexpr size_t Scans = 4096;
};
