// What the tests of the read-ahead set and see: the number of workers and
// how the pool grows, and what is held ahead of the walk.
#pragma once

#include <cstdint>

#include "platform/readahead/read_ahead.h"

// How many threads read ahead: 0 until a walk starts them, and where the
// host has one processor or TAV_WORKERS says 0. Where TAV_WORKERS gives no
// number, more are started while the workers wait on the file system, up to
// 64 in all.
unsigned ReadAheadWorkers();
// So many workers from the next walk on (-1: as the host and TAV_WORKERS
// say).
void UseReadAheadWorkers(int count);
// From the next walk on, `count` workers to start with, and more, up to
// `most`, while their work waits on the file system, as a pool the user gave
// no number grows (where `everyTaskWaits`, all work counts as waiting).
void UseGrowingReadAhead(int count, int most, bool everyTaskWaits);
// Workers the pool grew by since the last walk started, and those of them
// that ended before the walk did.
struct ReadAheadGrowth {
  uint32_t Grown = 0, Shrunk = 0;
};
ReadAheadGrowth GrowthOfReadAhead();
// What is read ahead and not yet freed: entries named, entries told, open
// scans (within ReadAheadWindow). All 0 once the workers are stopped after a
// walk.
struct ReadAheadHeld {
  int64_t Names = 0, Facts = 0, Scans = 0;
  bool operator==(const ReadAheadHeld&) const = default;
};
ReadAheadHeld HeldAhead();
