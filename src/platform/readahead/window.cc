// The window: the room that what is read ahead may take.
//
// A listing takes room for its names as it reads them and a slice room for
// its facts before it is told, so the workers (and the walk's thread doing
// their tasks) never hold more than NamesWindow names and FactsWindow facts
// together. A listing that finds no room stops reading and waits. Only what
// the walk does on its own thread because it needs it goes past the window,
// as a walk without workers would read it itself: the one directory it lists
// for itself (its names, from the listing until the walk takes it a moment
// later) and, in each directory on its path, the slice it is in when it told
// that one itself. So at any time
//   HeldAhead().Names <= NamesWindow + the directory the walk is listing,
//   HeldAhead().Facts <= FactsWindow + SliceEntries x the read-ahead
//                        directories on the walk's path,
// and memory is the one-thread walk's plus the window, whatever the number of
// workers: no worker reads past the window, so no worker's heap keeps the
// high-water mark of a large directory.
//
// Its state: ReadAheadPool::NamesAhead and FactsAhead (atomics, taken and
// given back by whoever reads or frees), WindowFull (set by a thread that
// found no room, cleared by the walk once it gave back enough), and
// GivenBackSinceWake, the walk's thread's only. AheadDir::NamesCounted says
// whether a directory's names are still in the window; exactly one thread
// takes them out (its exchange). AheadDir::FirstKept, and the freeing of the
// Facts of the slices before it, are the walk's: Free reads them on the
// thread that drops the last reference, after the walk's own reference went
// (every decrement of Refs is a read-modify-write in one release sequence).
#include <algorithm>

#include "platform/readahead/ahead.h"

namespace ahead {

namespace {

// Room for names is taken so many at a time.
constexpr int64_t NameBatch = 256;

// Takes up to `want` of what `held` leaves below `window`: what it took.
int64_t TakeRoom(std::atomic<int64_t>& held, int64_t want, int64_t window) {
  int64_t now = held.load();
  while (now < window) {
    const int64_t take = std::min(want, window - now);
    if (held.compare_exchange_weak(now, now + take)) return take;
  }
  return 0;
}

}  // namespace

// Takes `want` of what `held` leaves below `window`, or nothing.
bool TakeAllRoom(std::atomic<int64_t>& held, int64_t want, int64_t window) {
  int64_t now = held.load();
  while (now + want <= window)
    if (held.compare_exchange_weak(now, now + want)) return true;
  return false;
}

// The names of a listing take room in the window as they are read, a batch at
// a time; where there is none left, the reading stops, unless the walk lists
// it on its own thread because it waits for it: then it goes past the window,
// as the walk would read it itself. A worker never does: its memory would stay
// with the thread's heap once freed. What the listing took goes back when it
// is done, but for the room of the names it keeps.
WindowedNames::~WindowedNames() { pool_.NamesAhead.fetch_sub(held_); }

bool WindowedNames::Read(const host::Scan& scan, host::NameSink& store) {
  store_ = &store;
  return host::ReadScanNames(scan, *this);
}

bool WindowedNames::Add(const char* name, size_t length) {
  if (read_ == held_ && !Grow()) {
    stopped_ = true;
    return false;
  }
  ++read_;
  return store_->Add(name, length);
}

void WindowedNames::Keep(int64_t count) {
  pool_.NamesAhead.fetch_sub(held_ - count);
  held_ = 0;
}

bool WindowedNames::Grow() {
  int64_t got = TakeRoom(pool_.NamesAhead, NameBatch, NamesWindow);
  if (got == 0) {
    if (!onWalk_ || !dir_.WalkWants.load()) return false;
    got = NameBatch;
    pool_.NamesAhead.fetch_add(got);
  }
  held_ += got;
  return true;
}

// A directory's names are in the window from its listing until the walk takes
// it, or until it is freed without the walk having taken it. Leaving gives the
// count of entries that left (0 when they were not in it).
int64_t LeaveWindow(ReadAheadPool& pool, AheadDir& dir) {
  if (!dir.NamesCounted.exchange(false)) return 0;
  pool.NamesAhead.fetch_sub(int64_t(dir.Names->Count));
  return int64_t(dir.Names->Count);
}

// The walk gave `entries` back: once a quarter of the window is free again,
// the workers that found it full look again.
void NoteGivenBack(ReadAheadPool& pool, int64_t entries) {
  pool.GivenBackSinceWake += entries;
  if (pool.WindowFull.load(std::memory_order_relaxed) && pool.GivenBackSinceWake >= NamesWindow / 4) {
    pool.GivenBackSinceWake = 0;
    pool.WindowFull.store(false, std::memory_order_relaxed);
    WakeWorkers(pool);
  }
}

// The walk has passed the slices before `k`: their facts go back, up to the
// first one still being told.
void GiveBackPassed(ReadAheadPool& pool, AheadDir& dir, size_t k) {
  while (dir.FirstKept < k) {
    AheadSlice& passed = dir.Slices[dir.FirstKept];
    const uint32_t state = passed.State.load(std::memory_order_acquire);
    if (state != Done && state != Failed) break;
    if (passed.Facts) {
      passed.Facts.reset();
      const int64_t size = SliceSize(dir, dir.FirstKept);
      pool.FactsAhead.fetch_sub(size);
      NoteGivenBack(pool, size);
    }
    ++dir.FirstKept;
  }
}

}  // namespace ahead
