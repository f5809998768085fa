// Reading directories ahead of a walk.
//
// Every directory read ahead is an AheadDir: its own descriptor (a scan), its
// sorted and named entries, and their facts in slices of SliceEntries, each
// slice a task of its own so that a huge directory is shared among workers,
// and each slice told entry by entry by every thread free to help (the open
// slices), so that where each call waits, the slice the walk needs next is
// told by many threads at once.
// Workers take tasks from one queue in the order the walk will need them (a
// key that divides each directory's range among its entries); the walk takes
// no lock on its way and waits only for what it needs next, doing that
// itself when no worker has started it and other tasks while one has.
//
// Lifetimes: a directory is kept by a count of references: one while the walk
// may still take it, one for each task queued on it, one for each child read
// ahead (which opens itself through its parent's descriptor). The walk gives
// up what it is done with on a list that the workers free, so that closing
// descriptors and freeing memory cost the walk nothing. The pool is part of
// the run's world (DosWorld::ReadAhead), and each worker holds a share of it,
// so it is never freed while a worker may still run, even one that a file
// system keeps past the program's end. A directory knows its pool; the
// listings that hold directories are the walk's and end before its world.
//
// States. A directory (AheadDir::State) and a slice (AheadSlice::State) are
// each a task, claimed by one compare-exchange from Planned to Running; only
// the thread that claimed it moves it on, and Done and Failed are final:
//
//   task       state    moved there by
//   directory  Planned  the slice of its parent that found it (a directory the
//                       walk listed itself is made Done at once: ReadAheadFrom)
//              Running  a worker or the walk's thread taking its queued task
//                       (TakeTask, where the window may have room), or the walk
//                       needing it (Need)
//              Planned  its lister, when its names outgrow what is left of the
//                       window, unless it is the walk listing it for itself:
//                       queued again to wait for room, or, larger than the
//                       window, left for the walk to list when it needs it
//              Done     its lister: listed, named, its names in the window
//              Failed   its lister: given back, no descriptor left, not to be
//                       opened or read, or a worker out of memory
//   slice      Planned  its directory's lister (or ReadAheadFrom)
//              Running  a taker of its task (TakeWork) once the window gave
//                       room for its facts, the walk needing it (Need; past the
//                       window), or for slice 0 the lister before it publishes
//                       the directory. The taker opens it (OpenSlice): its
//                       facts allocated, listed among the open slices where
//                       it has more entries than one claim takes; then
//                       every thread that claims an entry (Claimed) tells it,
//                       and the one that tells the last (Told) finishes it
//              Done     the teller of its last entry: subdirectories planned
//              Failed   its taker (given back before it opened, or out of
//                       memory) or the teller of its last entry (out of memory)
// A slice left open with entries unclaimed when the walk ends goes with its
// directory at StopReadAhead, and its room with it.
//
// Who touches which field:
//   written before publication, read-only after: AheadDir::Pool, Parent,
//     Index, Key, Width (before the directory is in a published slice or a
//     queued task); Scan, Names, Slices, SliceCount (by its lister while
//     Running, published by Done, or cleared before Planned again: a later
//     claimer's compare-exchange reads that store); a slice's Facts and
//     Children (by its teller, published by Done), AheadChild::Index and Dir;
//     ReadAheadPool::ScanBudget (before the workers start: thread creation
//     orders it); AheadSlice::Listed (by its taker, before the open list
//     shows it and before Opened); a slice's Facts[i], by the teller that
//     claimed entry i, read by the finisher after the Told that makes the count
//     whole (every count is one release sequence), and by everyone after Done.
//   the walk's thread only: AheadDir::FirstKept and the freeing of the Facts
//     of slices it passed; ReadAheadPool::Tried, WorkersWanted, GrowTo,
//     Workers, WalkThread, GivenBackSinceWake; AheadChild::Adopted is written
//     by it.
//   under QueueLock: ReadAheadPool::Queue, Open (each entry holding a
//     reference to its directory), NextOrder.
//   atomics: every State, Refs, Cancelled, NamesCounted, WalkWants,
//     NamesNeeded, ChildrenClaimed, Opened, Claimed, Told, and the pool's
//     counters and flags (the growth's among them: MostRunning, Growing,
//     Grown, Shrunk, RecentEntryNs, EveryTaskWaits).
//   one thread each: an AheadWorker (the pool's WalkThread is the walk's,
//     every other one lives on its worker's stack), so OnWalk never crosses.
// Plain fields read on another thread than the one that wrote them, and why
// the read happens after the write:
//   AheadChild::Adopted: written by the walk while it holds the parent, read
//     by DropTree only once the parent is given back: the walk's release
//     (ReleaseAhead's compare-exchange on Released) happens after its last
//     write, and DropTree runs after the exchange that takes the list, or
//     after loading the Cancelled that such a DropTree stored.
//   AheadDir::FirstKept and the Facts the walk freed: read by Free, on the
//     thread that drops the last reference; the walk's own reference goes
//     after its release as above, and every decrement of Refs is a
//     read-modify-write in one release sequence, so the last one sees them.
//   AheadDir::NextReleased: written by the walk before the release, or by the
//     DropTree that took the directory (from Released, or by ChildrenClaimed)
//     before it links it into its own list.
//   ReadAheadPool::Queue and Open in StopReadAhead, without the lock: only
//     once every worker has ended, each having counted itself out of Running
//     after its last use of them. A worker the pool grows by is counted into
//     Running by the thread that starts it, before that thread counts itself
//     out, so Running is never 0 while one may still start.
#include "platform/readahead/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/names/attributes.h"
#include "platform/host/terminal_io.h"
#include "platform/host/threads.h"
#include "platform/program/process.h"
#include "platform/program/world.h"

namespace {

constexpr size_t SliceEntries = ReadAheadWindow::SliceEntries;
// The window. A listing takes room for its names as it reads them and a slice
// room for its facts before it is told, so the workers (and the walk's thread
// doing their tasks) never hold more than NamesWindow names and FactsWindow
// facts together. A listing that finds no room stops reading and waits. Only
// what the walk does on its own thread because it needs it goes past the
// window, as a walk without workers would read it itself: the one directory
// it lists for itself (its names, from the listing until the walk takes it a
// moment later) and, in each directory on its path, the slice it is in when
// it told that one itself. So at any time
//   HeldAhead().Names <= NamesWindow + the directory the walk is listing,
//   HeldAhead().Facts <= FactsWindow + SliceEntries x the read-ahead
//                        directories on the walk's path,
// and memory is the one-thread walk's plus the window, whatever the number of
// workers: no worker reads past the window, so no worker's heap keeps the
// high-water mark of a large directory.
constexpr int64_t NamesWindow = ReadAheadWindow::Names;
constexpr int64_t FactsWindow = ReadAheadWindow::Facts;
// Room for names is taken so many at a time.
constexpr int64_t NameBatch = 256;
constexpr size_t MostScans = ReadAheadWindow::Scans;
constexpr unsigned MostWorkers = 64;
// How long a sleeping thread waits before it looks again, while a walk runs
// and after; the walk's own waits stay short so that a break is seen.
constexpr int WorkerNap = 50;
constexpr int IdleNap = 5000;
constexpr int WalkNap = 20;
constexpr int StopWait = 1000;
constexpr uint32_t ListTask = std::numeric_limits<uint32_t>::max();
constexpr uint8_t GoneMark = 0xFF;  // no attribute byte has every bit

enum : uint32_t { Planned, Running, Done, Failed };

}  // namespace

struct AheadDir;

// A directory the walk will enter, as its parent's slice knows it. Whether
// the walk took it is kept here: once taken, the walk may free it before the
// parent.
struct AheadChild {
  uint32_t Index = 0;  // its entry in the parent
  bool Adopted = false;
  AheadDir* Dir = nullptr;
};

struct AheadSlice {
  std::atomic<uint32_t> State{Planned};
  std::atomic<bool> ChildrenClaimed{false};
  std::atomic<bool> Opened{false};   // Facts is there: its entries may be claimed
  std::atomic<uint32_t> Claimed{0};  // entries handed to tellers (and tries past the last)
  std::atomic<uint32_t> Told{0};     // entries told
  bool Listed = false;               // in the pool's open list
  std::unique_ptr<EntryFacts[]> Facts;
  std::vector<AheadChild> Children;  // by entry index
};

struct AheadDir {
  ReadAheadPool* Pool = nullptr;
  AheadDir* Parent = nullptr;
  uint32_t Index = 0;  // its entry in the parent
  // Its place in the walk: the range [Key, Key + Width) holds its tasks and
  // everything below it.
  uint64_t Key = 0, Width = 0;
  std::atomic<uint32_t> State{Planned};
  std::atomic<int32_t> Refs{1};
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> NamesCounted{false};  // its entries are in the window
  std::atomic<bool> WalkWants{false};     // the walk waits for its listing
  // Room its names need, at least: more than a listing found left of the
  // window; 0 until one did.
  std::atomic<int64_t> NamesNeeded{0};
  size_t FirstKept = 0;  // the walk's: the slices before it were given back
  AheadDir* NextReleased = nullptr;
  host::Scan Scan;
  std::shared_ptr<const NameTable> Names;
  std::unique_ptr<AheadSlice[]> Slices;
  size_t SliceCount = 0;
};

namespace {

struct AheadTask {
  uint64_t Key = 0;
  uint64_t Order = 0;  // among equal keys the newest first: depth first
  AheadDir* Dir = nullptr;
  uint32_t Slice = ListTask;
};

// A slice being told with entries left to claim, holding a reference to its
// directory.
struct AheadOpen {
  uint64_t Key = 0;
  AheadDir* Dir = nullptr;
  uint32_t Slice = 0, Count = 0;
};

// What a thread takes to do: a task claimed, or entries of an open slice to
// help tell, with a reference of its own.
struct AheadWork {
  AheadTask Task;
  bool Help = false;
};

bool RunsLater(const AheadTask& a, const AheadTask& b) { return a.Key != b.Key ? a.Key > b.Key : a.Order < b.Order; }

// What one thread needs to read directories: a namer of its own.
struct AheadWorker {
  explicit AheadWorker(bool onWalk) : OnWalk(onWalk) {}
  DosNamer Namer;
  const bool OnWalk;  // the walk's own thread
};

}  // namespace

struct ReadAheadPool {
  ~ReadAheadPool();
  bool Tried = false;
  int WorkersWanted = -1;  // -1: as the host and the environment say
  int GrowTo = -1;         // with WorkersWanted: the most it grows to (-1: none)
  unsigned Workers = 0;    // started with the walk
  std::atomic<bool> EveryTaskWaits{false};  // test support: growth without a slow file system
  // Growth: the most workers that may run, started one at a time, and those
  // started and ended since the walk began.
  std::atomic<uint32_t> MostRunning{0};
  std::atomic<bool> Growing{false};
  std::atomic<uint32_t> Grown{0}, Shrunk{0};
  std::atomic<int64_t> RecentEntryNs{0};  // what telling an entry takes
  std::atomic<bool> Stopping{false};
  std::atomic<uint32_t> Running{0};  // workers that have not ended
  std::atomic<uint8_t> EnteredAttr{0};  // read by workers as a walk ends
  AheadWorker WalkThread{true};
  std::mutex QueueLock;  // the workers'; the walk takes it only instead of waiting idle
  std::vector<AheadTask> Queue;
  std::vector<AheadOpen> Open;
  uint64_t NextOrder = 0;
  std::atomic<AheadDir*> Released{nullptr};
  std::atomic<int64_t> NamesAhead{0}, FactsAhead{0};
  std::atomic<int64_t> Scans{0};
  int64_t ScanBudget = 0;
  std::atomic<bool> WindowFull{false};
  int64_t GivenBackSinceWake = 0;  // the walk's
  std::atomic<uint32_t> Activity{0};
  std::atomic<int32_t> Sleepers{0};
  std::atomic<uint32_t> WalkWaiting{0};
  std::atomic<bool> WalkRunning{false};
};

namespace {

// The run's pool, for the walk's calls that name no directory.
std::shared_ptr<ReadAheadPool>& PoolOfWorld() {
  std::shared_ptr<ReadAheadPool>& pool = World().ReadAhead;
  WorldPart(pool);
  return pool;
}

void WakeWorkers(ReadAheadPool& pool) {
  pool.Activity.fetch_add(1);
  if (pool.Sleepers.load() > 0) host::WakeWord(pool.Activity);
}

void Publish(ReadAheadPool& pool, std::atomic<uint32_t>& state, uint32_t value) {
  state.store(value);
  if (pool.WalkWaiting.load()) host::WakeWord(state);
}

// Takes up to `want` of what `held` leaves below `window`: what it took.
int64_t TakeRoom(std::atomic<int64_t>& held, int64_t want, int64_t window) {
  int64_t now = held.load();
  while (now < window) {
    const int64_t take = std::min(want, window - now);
    if (held.compare_exchange_weak(now, now + take)) return take;
  }
  return 0;
}

// Takes `want` of what `held` leaves below `window`, or nothing.
bool TakeAllRoom(std::atomic<int64_t>& held, int64_t want, int64_t window) {
  int64_t now = held.load();
  while (now + want <= window)
    if (held.compare_exchange_weak(now, now + want)) return true;
  return false;
}

const char* NameInParent(const AheadDir& dir) {
  const NameTable& names = *dir.Parent->Names;
  return names.Store.At(names.Entries[dir.Index].NameOffset);
}

int64_t SliceSize(const AheadDir& dir, size_t k) {
  return int64_t(std::min(SliceEntries, dir.Names->Count - k * SliceEntries));
}

// The names of a listing take room in the window as they are read, a batch at
// a time; where there is none left, the reading stops, unless the walk lists
// it on its own thread because it waits for it: then it goes past the window,
// as the walk would read it itself. A worker never does: its memory would stay
// with the thread's heap once freed. What the listing took goes back when it
// is done, but for the room of the names it keeps.
class WindowedNames final : public host::NameSink {
 public:
  WindowedNames(ReadAheadPool& pool, const AheadDir& dir, bool onWalk) : pool_(pool), dir_(dir), onWalk_(onWalk) {}
  ~WindowedNames() { pool_.NamesAhead.fetch_sub(held_); }
  bool Read(const host::Scan& scan, host::NameSink& store) {
    store_ = &store;
    return host::ReadScanNames(scan, *this);
  }
  bool Add(const char* name, size_t length) override {
    if (read_ == held_ && !Grow()) {
      stopped_ = true;
      return false;
    }
    ++read_;
    return store_->Add(name, length);
  }
  bool Stopped() const { return stopped_; }
  int64_t NamesRead() const { return read_; }
  // The listing keeps room for `count` names, until it leaves the window.
  void Keep(int64_t count) {
    pool_.NamesAhead.fetch_sub(held_ - count);
    held_ = 0;
  }

 private:
  bool Grow() {
    int64_t got = TakeRoom(pool_.NamesAhead, NameBatch, NamesWindow);
    if (got == 0) {
      if (!onWalk_ || !dir_.WalkWants.load()) return false;
      got = NameBatch;
      pool_.NamesAhead.fetch_add(got);
    }
    held_ += got;
    return true;
  }

  ReadAheadPool& pool_;
  const AheadDir& dir_;
  const bool onWalk_;
  host::NameSink* store_ = nullptr;
  int64_t held_ = 0, read_ = 0;
  bool stopped_ = false;
};

// A directory's names are in the window from its listing until the walk takes
// it, or until it is freed without the walk having taken it. Leaving gives the
// count of entries that left (0 when they were not in it).
int64_t LeaveWindow(ReadAheadPool& pool, AheadDir& dir) {
  if (!dir.NamesCounted.exchange(false)) return 0;
  pool.NamesAhead.fetch_sub(int64_t(dir.Names->Count));
  return int64_t(dir.Names->Count);
}

void Free(AheadDir* dir) {
  while (dir) {
    ReadAheadPool& pool = *dir->Pool;
    if (dir->Scan.Handle >= 0) {
      host::CloseScan(dir->Scan);
      pool.Scans.fetch_sub(1);
    }
    LeaveWindow(pool, *dir);
    for (size_t k = dir->FirstKept; k < dir->SliceCount; ++k)
      if (dir->Slices[k].Facts) pool.FactsAhead.fetch_sub(SliceSize(*dir, k));
    AheadDir* parent = dir->Parent;
    delete dir;
    dir = parent && parent->Refs.fetch_sub(1) == 1 ? parent : nullptr;
  }
}

void Unref(AheadDir* dir) {
  if (dir->Refs.fetch_sub(1) == 1) Free(dir);
}

// The walk is done with `top`: it and everything read ahead below it that the
// walk did not take go.
void DropTree(AheadDir* top) {
  // Linked through NextReleased, free in a directory the walk did not take
  // and no longer needed in one it gave back: a worker short of memory still
  // gives back what it holds.
  top->NextReleased = nullptr;
  AheadDir* pending = top;
  while (pending) {
    AheadDir* dir = pending;
    pending = dir->NextReleased;
    dir->Cancelled.store(true);
    if (dir->State.load() == Done)
      for (size_t k = 0; k < dir->SliceCount; ++k) {
        AheadSlice& slice = dir->Slices[k];
        if (slice.State.load() != Done || slice.ChildrenClaimed.exchange(true)) continue;
        for (const AheadChild& child : slice.Children)
          if (!child.Adopted) {
            child.Dir->NextReleased = pending;
            pending = child.Dir;
          }
      }
    Unref(dir);
  }
}

void FreeReleased(ReadAheadPool& pool) {
  AheadDir* dir = pool.Released.exchange(nullptr);
  while (dir) {
    AheadDir* next = dir->NextReleased;
    DropTree(dir);
    dir = next;
  }
}

// Queues tasks (each holding a reference to its directory) and wakes workers.
// A task the queue finds no room for stays planned: the walk does it when it
// needs it, and its reference goes.
void Enqueue(ReadAheadPool& pool, std::span<const AheadTask> tasks) {
  if (tasks.empty()) return;
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> hold(pool.QueueLock);
    try {
      for (; queued < tasks.size(); ++queued) {
        AheadTask task = tasks[queued];
        task.Order = pool.NextOrder++;
        pool.Queue.push_back(task);
        std::push_heap(pool.Queue.begin(), pool.Queue.end(), RunsLater);
      }
    } catch (const std::bad_alloc&) {
    }
  }
  for (size_t i = queued; i < tasks.size(); ++i) Unref(tasks[i].Dir);
  WakeWorkers(pool);
}

// The place of entry `index` in its directory's range: its slice's task
// comes before it, the child entered there right after.
uint64_t EntryKey(const AheadDir& dir, size_t index, uint64_t unit) { return dir.Key + 1 + unit * index; }

uint64_t UnitOf(const AheadDir& dir) { return (dir.Width - 1) / (dir.Names->Count + 1); }

// The slices of a directory just listed, all planned.
void MakeSlices(AheadDir& dir) {
  dir.SliceCount = (dir.Names->Count + SliceEntries - 1) / SliceEntries;
  dir.Slices = std::make_unique<AheadSlice[]>(dir.SliceCount);
}

std::vector<AheadTask> SliceTasks(AheadDir& dir, size_t from) {
  std::vector<AheadTask> tasks;
  if (from < dir.SliceCount) tasks.reserve(dir.SliceCount - from);  // the only allocation
  const uint64_t unit = UnitOf(dir);
  for (size_t k = from; k < dir.SliceCount; ++k) {
    dir.Refs.fetch_add(1);
    tasks.push_back({EntryKey(dir, k * SliceEntries, unit), 0, &dir, uint32_t(k)});
  }
  return tasks;
}

// A slice is told by whoever claims its entries, one at a time: the thread
// that took its task opens it, lists it among the open slices, and any idle
// worker, or the walk needing it, joins in; the thread that tells the last
// entry finishes it. Where every call waits on the file system, the slice the
// walk needs next is told by as many threads as are free rather than by one
// after another, and the window of facts, taken whole by the slice's task,
// holds whatever the number of tellers.
uint32_t SliceCount32(const AheadDir& dir, size_t k) { return uint32_t(SliceSize(dir, k)); }

void FailSlice(ReadAheadPool& pool, AheadDir& dir, size_t k) {
  pool.FactsAhead.fetch_sub(SliceSize(dir, k));
  Publish(pool, dir.Slices[k].State, Failed);
}

// Plans the directories the walk will enter in a slice whose entries are all
// told, publishes it, and queues their listings.
void FinishSlice(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker) {
  AheadSlice& slice = dir.Slices[k];
  const size_t first = k * SliceEntries, count = size_t(SliceSize(dir, k));
  std::vector<AheadTask> tasks;
  try {
    const uint64_t unit = UnitOf(dir);
    const uint8_t entered = pool.EnteredAttr.load(std::memory_order_relaxed);
    // A directory given back meanwhile plans nothing: the walk takes none of it.
    for (size_t i = 0; i < count && !dir.Cancelled.load(std::memory_order_relaxed); ++i) {
      if (slice.Facts[i].Attr != entered) continue;
      auto* child = new AheadDir;
      child->Pool = &pool;
      child->Parent = &dir;
      child->Index = uint32_t(first + i);
      if (unit >= 2) {
        child->Key = EntryKey(dir, first + i, unit) + 1;
        child->Width = unit - 1;
      } else {
        // No room left to order below: ties go depth first.
        child->Key = EntryKey(dir, first + i, unit);
        child->Width = 1;
      }
      child->Refs.store(2);  // the walk's and its listing task's
      dir.Refs.fetch_add(1);
      try {
        slice.Children.push_back({child->Index, false, child});
      } catch (const std::bad_alloc&) {
        delete child;
        dir.Refs.fetch_sub(1);
        throw;
      }
    }
    tasks.reserve(slice.Children.size());
    for (const AheadChild& child : slice.Children) tasks.push_back({child.Dir->Key, 0, child.Dir, ListTask});
  } catch (const std::bad_alloc&) {
    // Nothing of the slice was published: the walk tells these entries itself.
    for (const AheadChild& child : slice.Children) {
      delete child.Dir;
      dir.Refs.fetch_sub(1);  // the teller's own reference keeps the directory
    }
    slice.Children.clear();
    slice.Facts.reset();
    FailSlice(pool, dir, k);
    if (worker.OnWalk) throw;
    return;
  }
  Publish(pool, slice.State, Done);
  Enqueue(pool, tasks);
  // The walk may have taken a child, walked it and given its parent back
  // since the slice was published: a child it took it gives back itself.
  if (dir.Cancelled.load() && !slice.ChildrenClaimed.exchange(true))
    for (const AheadChild& child : slice.Children)
      if (!child.Adopted) DropTree(child.Dir);
}

// An entry that takes longer than this to tell waits on something; until the
// workers have timed one, and after, each is claimed alone.
constexpr int64_t SlowEntryNs = 50'000;
constexpr uint32_t FastRun = 32;

// How many entries a teller claims at a time: where entries are told in
// microseconds, runs of them, so that threads do not share the lines of one
// slice's facts and counts.
uint32_t ClaimRun(const ReadAheadPool& pool) {
  const int64_t recent = pool.RecentEntryNs.load(std::memory_order_relaxed);
  return recent == 0 || recent > SlowEntryNs ? 1 : FastRun;
}

// A slice just claimed (Running, the room for its facts taken) opens for
// tellers; false where it failed instead.
bool OpenSlice(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker) {
  AheadSlice& slice = dir.Slices[k];
  const uint32_t count = SliceCount32(dir, k);
  if (dir.Cancelled.load()) {
    FailSlice(pool, dir, k);
    return false;
  }
  try {
    slice.Facts = std::make_unique<EntryFacts[]>(count);
  } catch (const std::bad_alloc&) {
    FailSlice(pool, dir, k);
    if (worker.OnWalk) throw;
    return false;
  }
  // Unlisted (one entry, no more than its opener claims at once, or no memory
  // for the list), its opener tells it all.
  if (count > ClaimRun(pool)) {
    std::lock_guard<std::mutex> hold(pool.QueueLock);
    try {
      pool.Open.push_back({EntryKey(dir, k * SliceEntries, UnitOf(dir)), &dir, uint32_t(k), count});
      dir.Refs.fetch_add(1);  // the list's
      slice.Listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  slice.Opened.store(true, std::memory_order_release);
  if (slice.Listed) WakeWorkers(pool);
  return true;
}

// No entry of the slice is left to claim: it leaves the open list.
void Unlist(ReadAheadPool& pool, AheadDir& dir, size_t k) {
  {
    std::lock_guard<std::mutex> hold(pool.QueueLock);
    const auto it = std::find_if(pool.Open.begin(), pool.Open.end(),
                                 [&](const AheadOpen& open) { return open.Dir == &dir && open.Slice == k; });
    if (it == pool.Open.end()) return;
    pool.Open.erase(it);
  }
  dir.Refs.fetch_sub(1);  // the caller's own reference keeps the directory
}

// Tells entries of an open slice while any is left to claim, or at most one run
// where `one`: the walk, doing this while it waits for something else, looks
// again after each. The caller holds a reference to the directory. Gives the
// count of entries it asked the host about.
uint32_t TellEntries(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker, bool one) {
  AheadSlice& slice = dir.Slices[k];
  const NameTable& names = *dir.Names;
  const size_t first = k * SliceEntries;
  const uint32_t count = SliceCount32(dir, k);
  const uint32_t run = ClaimRun(pool);
  uint32_t asked = 0;
  // A stop leaves the rest unclaimed: the slice's room goes back with it.
  while (!pool.Stopping.load(std::memory_order_relaxed)) {
    const uint32_t from = slice.Claimed.fetch_add(run, std::memory_order_relaxed);
    if (from >= count) break;
    const uint32_t to = std::min(count, from + run);
    if (to == count && slice.Listed) Unlist(pool, dir, k);
    for (uint32_t i = from; i < to; ++i) {
      EntryFacts& facts = slice.Facts[i];
      host::Facts host;
      if (dir.Cancelled.load(std::memory_order_relaxed)) {
        facts.Attr = GoneMark;
      } else {
        ++asked;
        if (host::StatScanEntry(dir.Scan, names.Store.At(names.Entries[first + i].NameOffset), host))
          facts = FactsOfHostEntry(host);
        else
          facts.Attr = GoneMark;
      }
    }
    // The last teller sees every entry's facts: the counts are one release sequence.
    if (slice.Told.fetch_add(to - from, std::memory_order_acq_rel) + (to - from) == count)
      FinishSlice(pool, dir, k, worker);
    if (one) break;
  }
  return asked;
}

// Tells the facts of one slice just claimed, all of it or, where `one`, one
// entry; other threads tell the rest.
uint32_t RunSlice(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker, bool one) {
  return OpenSlice(pool, dir, k, worker) ? TellEntries(pool, dir, k, worker, one && dir.Slices[k].Listed) : 0;
}

// A listing found no room for its names: it is planned again, queued to wait
// for the room it now needs, or, needing more than the whole window, left for
// the walk to list itself (at once where the walk is waiting for it).
void WaitForRoom(ReadAheadPool& pool, AheadDir& dir, int64_t needed) {
  dir.NamesNeeded.store(needed, std::memory_order_relaxed);
  pool.WindowFull.store(true);
  Publish(pool, dir.State, Planned);
  if (needed > NamesWindow) return;
  dir.Refs.fetch_add(1);  // the task's; the running one still holds its own
  const AheadTask task{dir.Key, 0, &dir, ListTask};
  Enqueue(pool, std::span<const AheadTask>(&task, 1));
}

// Opens, lists and names a directory, then tells its first slice where the
// window has room for it.
void RunList(ReadAheadPool& pool, AheadDir& dir, AheadWorker& worker) {
  if (dir.Cancelled.load()) return Publish(pool, dir.State, Failed);
  if (pool.Scans.fetch_add(1) >= pool.ScanBudget) {
    pool.Scans.fetch_sub(1);
    return Publish(pool, dir.State, Failed);
  }
  if (!host::OpenScanChild(dir.Parent->Scan, NameInParent(dir), dir.Scan)) {
    pool.Scans.fetch_sub(1);
    return Publish(pool, dir.State, Failed);
  }
  std::vector<AheadTask> later;
  {
    WindowedNames window(pool, dir, worker.OnWalk);
    try {
      dir.Names = NameEntries(
          dir.Scan.Identity, dir.Scan.ChangeStamp,
          [&](host::NameSink& store) { return window.Read(dir.Scan, store); }, worker.Namer,
          worker.OnWalk ? CheckBreakInService : nullptr);
      if (dir.Names) {
        MakeSlices(dir);
        later = SliceTasks(dir, 0);
      }
    } catch (const std::bad_alloc&) {
      if (worker.OnWalk) throw;
      dir.Names.reset();
      return Publish(pool, dir.State, Failed);
    }
    if (!dir.Names) {
      if (!window.Stopped()) return Publish(pool, dir.State, Failed);
      // Read again when there is room: this descriptor has read past the start.
      host::CloseScan(dir.Scan);
      pool.Scans.fetch_sub(1);
      const int64_t needed = window.NamesRead() + 1;
      window.Keep(0);
      return WaitForRoom(pool, dir, needed);
    }
    window.Keep(int64_t(dir.Names->Count));
    dir.NamesCounted.store(true);
  }
  // The first slice is told here, by the same thread, if there is room for
  // its facts; where the walk lists this directory because it waits for it,
  // it needs that slice next, and the room is taken past the window.
  bool tellFirst = false;
  if (dir.SliceCount > 0) {
    const int64_t size = SliceSize(dir, 0);
    tellFirst = worker.OnWalk && dir.WalkWants.load() ? (pool.FactsAhead.fetch_add(size), true)
                                                      : TakeAllRoom(pool.FactsAhead, size, FactsWindow);
  }
  if (tellFirst) {
    later.erase(later.begin());
    dir.Refs.fetch_sub(1);  // that task's; the running one still holds its own
    dir.Slices[0].State.store(Running);
  }
  Publish(pool, dir.State, Done);
  Enqueue(pool, later);
  // The walk opens it and goes back to what it was doing; the rest is told
  // by workers, or by the walk once it needs it.
  if (tellFirst) RunSlice(pool, dir, 0, worker, worker.OnWalk);
}

// A slice task is told whole, or, where `one`, opened and one entry told.
// Gives the count of entries it asked the host about.
uint32_t RunTask(ReadAheadPool& pool, const AheadTask& task, AheadWorker& worker, bool one) {
  uint32_t asked = 0;
  if (task.Slice == ListTask) RunList(pool, *task.Dir, worker);
  else asked = RunSlice(pool, *task.Dir, task.Slice, worker, one);
  Unref(task.Dir);
  return asked;
}

uint32_t DoWork(ReadAheadPool& pool, const AheadWork& work, AheadWorker& worker, bool one) {
  if (!work.Help) return RunTask(pool, work.Task, worker, one);
  const uint32_t asked = TellEntries(pool, *work.Task.Dir, work.Task.Slice, worker, one);
  Unref(work.Task.Dir);
  return asked;
}

std::atomic<uint32_t>& StateOf(const AheadTask& task) {
  return task.Slice == ListTask ? task.Dir->State : task.Dir->Slices[task.Slice].State;
}

// What comes first in the walk's order: the open slice with entries left to
// claim, or the next task that the window lets run, claimed (a slice's room
// for its facts is taken with it).
bool TakeWork(ReadAheadPool& pool, AheadWork& work) {
  for (;;) {
    int64_t taken = 0;
    AheadTask task;
    {
      std::lock_guard<std::mutex> hold(pool.QueueLock);
      const AheadOpen* open = nullptr;
      for (const AheadOpen& o : pool.Open)
        if ((!open || o.Key < open->Key) && o.Dir->Slices[o.Slice].Claimed.load(std::memory_order_relaxed) < o.Count)
          open = &o;
      bool queued = !pool.Queue.empty() && (!open || pool.Queue.front().Key < open->Key);
      if (queued) {
        const AheadTask& next = pool.Queue.front();
        // A task given back or taken already is only dropped.
        if (!next.Dir->Cancelled.load() && StateOf(next).load() == Planned) {
          bool room;
          if (next.Slice == ListTask) {
            const int64_t needed = std::max<int64_t>(next.Dir->NamesNeeded.load(std::memory_order_relaxed), 1);
            room = pool.NamesAhead.load() + needed <= NamesWindow && pool.Scans.load() < pool.ScanBudget;
          } else {
            taken = SliceSize(*next.Dir, next.Slice);
            room = TakeAllRoom(pool.FactsAhead, taken, FactsWindow);
            if (!room) taken = 0;
          }
          if (!room) {
            pool.WindowFull.store(true);
            queued = false;
          }
        }
      }
      if (!queued) {
        if (!open) return false;
        open->Dir->Refs.fetch_add(1);  // the helper's; the list's keeps it until here
        work.Task = {open->Key, 0, open->Dir, open->Slice};
        work.Help = true;
        return true;
      }
      std::pop_heap(pool.Queue.begin(), pool.Queue.end(), RunsLater);
      task = pool.Queue.back();
      pool.Queue.pop_back();
    }
    uint32_t planned = Planned;
    if (!task.Dir->Cancelled.load() && StateOf(task).compare_exchange_strong(planned, Running)) {
      work.Task = task;
      work.Help = false;
      return true;
    }
    pool.FactsAhead.fetch_sub(taken);
    Unref(task.Dir);
  }
}

// What a worker is started with: its share of the pool, which lives while
// the thread runs, and whether it is one the pool grew by.
struct WorkerStart {
  std::shared_ptr<ReadAheadPool> Pool;
  bool Grown = false;
};

void WorkerMain(void* arg);

bool StartOne(const std::shared_ptr<ReadAheadPool>& shared, bool grown) {
  ReadAheadPool& pool = *shared;
  pool.Running.fetch_add(1);
  auto* start = new (std::nothrow) WorkerStart{shared, grown};
  if (start && host::StartWorker(WorkerMain, start)) return true;
  delete start;
  pool.Running.fetch_sub(1);
  host::WakeWord(pool.Running);
  return false;
}

// Growth. Where a worker's work took far longer than the processor time it
// used, it waited, on the file system or the device, not on a processor: a
// thread blocked in a system call costs a stack and nothing of a processor,
// so while every worker is busy so, one more is started (one at a time, up to
// MostRunning), and a worker the pool grew by ends once its work no longer
// waits or it finds nothing to do. Latency is hidden so even where the other
// side serves one call at a time: calls queued for it keep it busy. The
// window bounds what all of them hold together.
constexpr int64_t WaitedNs = 100'000;  // more than this beside 4x the processor time
constexpr int WaitedShare = 4;

bool Waited(const ReadAheadPool& pool, int64_t wallNs, int64_t cpuNs) {
  return pool.EveryTaskWaits.load(std::memory_order_relaxed) || wallNs > WaitedShare * cpuNs + WaitedNs;
}

// Notes what one entry took in a worker's last work, as a running mean of
// the recent. Racing updates lose a sample, no more.
void NoteEntryTime(ReadAheadPool& pool, int64_t perEntryNs) {
  const int64_t recent = pool.RecentEntryNs.load(std::memory_order_relaxed);
  pool.RecentEntryNs.store(recent == 0 ? perEntryNs : recent + (perEntryNs - recent) / 8, std::memory_order_relaxed);
}

// A thread that waits for a processor looks as if it waited on the file
// system (its clock runs, its processor time does not): only entries that
// take as long as a round trip to a server do grow the pool, never those of
// a local disk on a busy machine.
constexpr int64_t RemoteEntryNs = 500'000;

void Grow(const std::shared_ptr<ReadAheadPool>& shared) {
  ReadAheadPool& pool = *shared;
  const bool slowEntries = pool.EveryTaskWaits.load(std::memory_order_relaxed) ||
                           pool.RecentEntryNs.load(std::memory_order_relaxed) > RemoteEntryNs;
  if (!slowEntries || pool.Sleepers.load() > 0 || pool.Stopping.load() ||
      pool.Running.load() >= pool.MostRunning.load() || pool.Growing.exchange(true))
    return;
  if (StartOne(shared, true)) {
    pool.Grown.fetch_add(1);
    return;
  }
  // No thread could be started (a limit of processes, or memory): the pool
  // stays as it is for the rest of the walk.
  pool.MostRunning.store(0);
  pool.Growing.store(false);
}

int64_t NowNs() { return host::MonotonicNs(); }

void WorkerMain(void* arg) {
  const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
  ReadAheadPool& pool = *start->Pool;
  MarkWorkerThread();
  if (start->Grown) pool.Growing.store(false);
  AheadWorker worker(false);
  bool foundNone = false;
  // The thread's processor time costs a system call to read, where the clock
  // costs none: it is read only around work that may have waited, that is,
  // after work that took longer than any wait that counts.
  bool measure = true;
  while (!pool.Stopping.load()) {
    FreeReleased(pool);
    const uint32_t seen = pool.Activity.load();
    AheadWork work;
    if (TakeWork(pool, work)) {
      foundNone = false;
      const bool forced = pool.EveryTaskWaits.load(std::memory_order_relaxed);
      const int64_t wall = NowNs(), cpu = measure && !forced ? host::ThreadCpuNs() : 0;
      const uint32_t asked = DoWork(pool, work, worker, false);
      const int64_t took = NowNs() - wall;
      if (asked > 0) NoteEntryTime(pool, took / asked);
      bool waited = forced;
      if (!forced && took <= WaitedNs) {
        measure = false;  // it cannot have waited longer than it took
      } else if (!forced && !measure) {
        measure = true;  // measured from the next work on
        continue;
      } else if (!forced) {
        waited = Waited(pool, took, host::ThreadCpuNs() - cpu);
      }
      if (waited) Grow(start->Pool);
      else if (start->Grown) break;
      continue;
    }
    if (start->Grown && foundNone) break;
    foundNone = true;
    pool.Sleepers.fetch_add(1);
    // A stop asked for since `seen` was read must not wait for the nap's end.
    if (!pool.Stopping.load()) host::WaitWord(pool.Activity, seen, pool.WalkRunning.load() ? WorkerNap : IdleNap);
    pool.Sleepers.fetch_sub(1);
  }
  if (start->Grown && !pool.Stopping.load()) pool.Shrunk.fetch_add(1);
  // The last use of the pool but for the count: what it holds is the share.
  pool.Running.fetch_sub(1);
  host::WakeWord(pool.Running);
}

// As many as the user asked for, else one for each processor but one.
unsigned WantedWorkers(const ReadAheadPool& pool) {
  if (pool.WorkersWanted >= 0) return unsigned(pool.WorkersWanted);
  const int64_t configured = host::ConfiguredWorkers();
  if (configured >= 0) return unsigned(std::min<int64_t>(configured, MostWorkers));
  // The walk's own thread does tasks too: with one worker fewer than the
  // processors, no thread waits for a processor.
  const unsigned cores = host::UsableCores();
  return cores <= 1 ? 0 : std::min(cores - 1, MostWorkers);
}

// How many workers may run as the pool grows: as many as it starts with where
// the user gave a number; else MostWorkers, as many as fit.
unsigned GrowthBound(const ReadAheadPool& pool, unsigned wanted) {
  if (pool.WorkersWanted >= 0) return std::max<unsigned>(wanted, unsigned(std::max(pool.GrowTo, 0)));
  if (host::ConfiguredWorkers() >= 0) return wanted;
  return std::max(wanted, host::WorkersThatFit(MostWorkers));
}

bool StartPool(const std::shared_ptr<ReadAheadPool>& shared) {
  ReadAheadPool& pool = *shared;
  if (pool.Tried) return pool.Workers > 0;
  pool.Tried = true;
  const unsigned wanted = host::WorkersThatFit(WantedWorkers(pool));
  if (wanted == 0) return false;
  host::PrepareForScans();
  pool.ScanBudget = int64_t(host::ReserveScanDescriptors(MostScans));
  // A directory read ahead holds its descriptor until the walk is done with
  // it: fewer than a few leave no room to read anything ahead.
  if (pool.ScanBudget < 4) return false;
  pool.MostRunning.store(std::min(GrowthBound(pool, wanted), MostWorkers));
  pool.Grown.store(0);
  pool.Shrunk.store(0);
  pool.RecentEntryNs.store(0);
  for (unsigned i = 0; i < wanted; ++i)
    if (StartOne(shared, false)) ++pool.Workers;
  return pool.Workers > 0;
}

// Waits until `state` (the listing of `dir`, or its slice `slice`) is past
// running, doing other work meanwhile: first the entries of that slice left
// to claim, then, an entry or a task at a time, whatever comes first.
void AwaitTask(ReadAheadPool& pool, std::atomic<uint32_t>& state, AheadDir& dir, uint32_t slice) {
  while (state.load() == Running) {
    if (slice != ListTask) {
      AheadSlice& awaited = dir.Slices[slice];
      if (awaited.Opened.load(std::memory_order_acquire) &&
          awaited.Claimed.load(std::memory_order_relaxed) < SliceCount32(dir, slice)) {
        TellEntries(pool, dir, slice, pool.WalkThread, false);
        continue;
      }
    }
    AheadWork work;
    if (TakeWork(pool, work)) {
      DoWork(pool, work, pool.WalkThread, true);
      continue;
    }
    pool.WalkWaiting.store(1);
    if (state.load() == Running) host::WaitWord(state, Running, WalkNap);
    pool.WalkWaiting.store(0);
    CheckBreakInService();
  }
}

// The walk needs a task now: it does it when no worker has started it, past
// the window, with the workers' help, and waits for it otherwise. A listing
// that a worker gives back for want of room is planned again, and the walk
// lists it itself.
void Need(ReadAheadPool& pool, std::atomic<uint32_t>& state, AheadDir& dir, uint32_t slice) {
  if (slice == ListTask) dir.WalkWants.store(true);
  for (;;) {
    uint32_t seen = state.load();
    if (seen == Planned) {
      if (!state.compare_exchange_strong(seen, Running)) continue;
      if (slice != ListTask) pool.FactsAhead.fetch_add(SliceSize(dir, slice));
      // The queued task stays and finds it taken; the walk's run needs its own
      // reference as any task does.
      dir.Refs.fetch_add(1);
      RunTask(pool, {dir.Key, 0, &dir, slice}, pool.WalkThread, false);
      // Entries of the slice may still be told by its helpers.
      if (slice == ListTask) return;
      continue;
    }
    if (seen != Running) return;
    AwaitTask(pool, state, dir, slice);
  }
}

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

}  // namespace

// Once no worker holds the pool, none runs: what was queued and what the walk
// gave back after the workers stopped go with it.
ReadAheadPool::~ReadAheadPool() {
  FreeReleased(*this);
  for (const AheadTask& task : Queue) Unref(task.Dir);
  for (const AheadOpen& open : Open) Unref(open.Dir);
}

void ExpectWalk(uint8_t enteredAttr) {
  ReadAheadPool& pool = *PoolOfWorld();
  pool.EnteredAttr.store(enteredAttr, std::memory_order_relaxed);
  pool.WalkRunning.store(enteredAttr != 0);
  // The walk is over: nothing more is read ahead, and what was is freed.
  if (enteredAttr == 0 && pool.Workers > 0) StopReadAhead();
}

unsigned ReadAheadWorkers() { return PoolOfWorld()->Workers; }

void StopReadAhead() {
  ReadAheadPool& pool = *PoolOfWorld();
  pool.Stopping.store(true);
  // A worker is at most one task from its end; one that a file system keeps
  // waiting for longer is left to the end of the program (it holds the pool),
  // and none starts again for the rest of the run.
  for (int waited = 0; pool.Running.load() > 0; waited += WalkNap) {
    if (waited >= StopWait) {
      pool.Workers = 0;
      // What the workers hold is theirs to close; the rest of the budget
      // goes back to the walk's own directories.
      host::ReserveScanDescriptors(0);
      return;
    }
    WakeWorkers(pool);
    const uint32_t running = pool.Running.load();
    if (running > 0) host::WaitWord(pool.Running, running, WalkNap);
  }
  FreeReleased(pool);
  for (const AheadTask& task : pool.Queue) Unref(task.Dir);
  pool.Queue.clear();
  // Slices left with entries unclaimed (the walk ended before it needed
  // them) go with their directories, and their room with them.
  for (const AheadOpen& open : pool.Open) Unref(open.Dir);
  pool.Open.clear();
  pool.Growing.store(false);
  pool.Stopping.store(false);
  pool.Workers = 0;
  pool.Tried = false;
  host::ReserveScanDescriptors(0);
}

void UseReadAheadWorkers(int count) {
  StopReadAhead();
  ReadAheadPool& pool = *PoolOfWorld();
  pool.WorkersWanted = count;
  pool.GrowTo = -1;
  pool.EveryTaskWaits.store(false);
}

void UseGrowingReadAhead(int count, int most, bool everyTaskWaits) {
  UseReadAheadWorkers(count);
  ReadAheadPool& pool = *PoolOfWorld();
  pool.GrowTo = most;
  pool.EveryTaskWaits.store(everyTaskWaits);
}

ReadAheadGrowth GrowthOfReadAhead() {
  const ReadAheadPool& pool = *PoolOfWorld();
  return {pool.Grown.load(), pool.Shrunk.load()};
}

ReadAheadHeld HeldAhead() {
  const ReadAheadPool& pool = *PoolOfWorld();
  return {pool.NamesAhead.load(), pool.FactsAhead.load(), pool.Scans.load()};
}

AheadDir* ReadAheadFrom(host::Dir& host, std::shared_ptr<const NameTable> names) {
  const std::shared_ptr<ReadAheadPool>& shared = PoolOfWorld();
  ReadAheadPool& pool = *shared;
  if (pool.EnteredAttr.load(std::memory_order_relaxed) == 0 || !names || !StartPool(shared)) return nullptr;
  if (pool.Scans.fetch_add(1) >= pool.ScanBudget) {
    pool.Scans.fetch_sub(1);
    return nullptr;
  }
  auto* dir = new AheadDir;
  dir->Pool = &pool;
  if (!host::OpenScanOf(host, dir->Scan)) {
    pool.Scans.fetch_sub(1);
    delete dir;
    return nullptr;
  }
  dir->Width = uint64_t(1) << 63;
  dir->Names = std::move(names);
  MakeSlices(*dir);  // the walk's own: never in the window
  dir->State.store(Done);
  Enqueue(pool, SliceTasks(*dir, 0));
  return dir;
}

const EntryFacts* AheadFacts(AheadDir& dir, size_t index, bool& known) {
  ReadAheadPool& pool = *dir.Pool;
  known = false;
  const size_t k = index / SliceEntries;
  if (k < dir.FirstKept || k >= dir.SliceCount) return nullptr;
  // The walk goes forward: the facts of the slices it has passed go back
  // before it needs the next.
  GiveBackPassed(pool, dir, k);
  AheadSlice& slice = dir.Slices[k];
  if (slice.State.load(std::memory_order_acquire) != Done) Need(pool, slice.State, dir, uint32_t(k));
  if (slice.State.load(std::memory_order_acquire) != Done) return nullptr;
  known = true;
  const EntryFacts& facts = slice.Facts[index - k * SliceEntries];
  return facts.Attr == GoneMark ? nullptr : &facts;
}

AheadDir* TakeAheadChild(AheadDir& parent, size_t index, const char* name, const host::FileId& expected) {
  ReadAheadPool& pool = *parent.Pool;
  const size_t k = index / SliceEntries;
  if (k >= parent.SliceCount || parent.Slices[k].State.load(std::memory_order_acquire) != Done) return nullptr;
  std::vector<AheadChild>& children = parent.Slices[k].Children;
  const auto it = std::lower_bound(children.begin(), children.end(), index,
                                   [](const AheadChild& child, size_t i) { return child.Index < i; });
  if (it == children.end() || it->Index != index) return nullptr;
  it->Adopted = true;
  AheadDir* child = it->Dir;
  if (child->State.load() != Done) Need(pool, child->State, *child, ListTask);
  if (child->State.load() == Done && child->Scan.Identity == expected &&
      host::ScanChildUnchanged(parent.Scan, name, child->Scan)) {
    // Being walked, it is the walk's, as a directory it reads itself is:
    // the window holds only what is ahead.
    NoteGivenBack(pool, LeaveWindow(pool, *child));
    return child;
  }
  ReleaseAhead(child);
  return nullptr;
}

const host::Scan& ScanOfAhead(const AheadDir& dir) { return dir.Scan; }

std::shared_ptr<const NameTable> NamesOfAhead(const AheadDir& dir) { return dir.Names; }

void ReleaseAhead(AheadDir* dir) {
  ReadAheadPool& pool = *dir->Pool;
  // The facts of the slices it was in go back now, not when a worker frees
  // it: the walk's own slices are past the window, and so must not add up.
  if (dir->State.load() == Done) GiveBackPassed(pool, *dir, dir->SliceCount);
  NoteGivenBack(pool, LeaveWindow(pool, *dir));
  dir->NextReleased = pool.Released.load();
  while (!pool.Released.compare_exchange_weak(dir->NextReleased, dir)) {
  }
  // A worker may free it from here on.
}
