// Directories read ahead of a walk on worker threads: opened, listed, named
// and their entries' facts told before the walk reaches them, in the order
// it will, within a bounded window. The walk stays on its own thread and sees
// exactly what it would have read itself: where a directory is not ready it
// reads it itself, and where one changed after it was read ahead it is read
// again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/names/attributes.h"
#include "platform/names/entries.h"

// How many threads read ahead: 0 until a walk starts them, and where the
// host has one processor or TAV_WORKERS says 0. Where TAV_WORKERS gives no
// number, more are started while the workers wait on the file system, up to
// 64 in all.
unsigned ReadAheadWorkers();
// Ends the workers once their tasks are done and frees what the walk gave
// back; the next walk starts them again.
void StopReadAhead();
// Test support: so many workers from the next walk on (-1: as the host and
// TAV_WORKERS say).
void UseReadAheadWorkers(int count);
// Test support: from the next walk on, `count` workers to start with, and
// more, up to `most`, while their work waits on the file system, as a pool
// the user gave no number grows (where `everyTaskWaits`, all work counts as
// waiting).
void UseGrowingReadAhead(int count, int most, bool everyTaskWaits);
// Workers the pool grew by since the last walk started, and those of them
// that ended before the walk did.
struct ReadAheadGrowth {
  uint32_t Grown = 0, Shrunk = 0;
};
ReadAheadGrowth GrowthOfReadAhead();
// The window: what may be read ahead of the walk. At any time at most
// `Names` names of directories listed ahead and `Facts` facts of entries told
// ahead are held (HeldAhead), plus what the walk reads on its own thread
// because it needs it, as it would without workers: the one directory it is
// listing for itself, and in each directory on its path that is read ahead,
// the slice of `SliceEntries` entries it is in. At most `Scans` directories
// are open for it.
struct ReadAheadWindow {
  static constexpr int64_t Names = 8192, Facts = 8192;
  static constexpr size_t SliceEntries = 256;
  static constexpr size_t Scans = 4096;
};
// What is read ahead and not yet freed: entries named, entries told, open
// scans. All 0 once the workers are stopped after a walk.
struct ReadAheadHeld {
  int64_t Names = 0, Facts = 0, Scans = 0;
  bool operator==(const ReadAheadHeld&) const = default;
};
ReadAheadHeld HeldAhead();

struct AheadDir;

// A walk lists the directory `host`, whose names are `names`: its entries'
// facts and its subdirectories are read ahead from now on. Null where
// nothing is.
AheadDir* ReadAheadFrom(host::Dir& host, std::shared_ptr<const NameTable> names);
// The facts of entry `index`, waiting for them or telling them here; null
// when it is gone. `known` is false when the facts were not kept: the caller
// asks the host.
const EntryFacts* AheadFacts(AheadDir& dir, size_t index, bool& known);
// The directory of entry `index` (named `name`, seen as `expected`), read
// ahead and unchanged since; null when the caller must open it itself.
AheadDir* TakeAheadChild(AheadDir& parent, size_t index, const char* name, const host::FileId& expected);
const host::Scan& ScanOfAhead(const AheadDir& dir);
std::shared_ptr<const NameTable> NamesOfAhead(const AheadDir& dir);
// The walk is done with a directory and with everything read ahead below it.
void ReleaseAhead(AheadDir* dir);
