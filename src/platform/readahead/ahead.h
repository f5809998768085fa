// The read-ahead's records, shared by its files and by no other folder.
//
// How the work is read ahead: every directory read ahead is an AheadDir: its
// own descriptor (a scan), its sorted and named entries, and their facts in
// slices of SliceEntries, each slice a task of its own so that a huge
// directory is shared among workers, and each slice told entry by entry by
// every thread free to help (the open slices), so that where each call
// waits, the slice the walk needs next is told by many threads at once.
// Workers take tasks from one queue in the order the walk will need them (a
// key that divides each directory's range among its entries); the walk takes
// no lock on its way and waits only for what it needs next, doing that
// itself when no worker has started it and other tasks while one has.
//
// The parts, each in a file of its own, one calling only those below it:
//   read_ahead.cc  the walk's face: what the listing calls, and the walk
//                  needing a task now (Need)
//   pool.cc        the workers: starting, growing, stopping; the test hooks
//   dir_task.cc    a directory's task: opening, listing and naming it
//   slice_task.cc  a slice's task: telling its entries' facts, planning the
//                  directories among them
//   queue.cc       the queue of tasks and the open slices: what comes next
//   dir_refs.cc    the references to a directory (AheadRef) and its freeing
//   window.cc      the room that what is read ahead may take
// Each file's comment holds its share of the states and of who touches
// which field; this one holds what they all share.
//
// States. A directory (AheadDir::State) and a slice (AheadSlice::State) are
// each a task, claimed by one compare-exchange from Planned to Running; only
// the thread that claimed it moves it on, and Done and Failed are final.
// Published by Publish (a store the walk may be waiting on): a field written
// by the claimer before Done is read by anyone who loads Done after.
//
// Fields written before publication and read-only after: AheadDir::Pool,
// Parent, Index, Key, Width (before the directory is in a published slice or
// a queued task). Every State, Refs, Cancelled, NamesCounted, WalkWants,
// NamesNeeded, ChildrenClaimed, Opened, Claimed, Told and the pool's counters
// and flags are atomics. An AheadWorker belongs to one thread (the pool's
// WalkThread is the walk's, every other one lives on its worker's stack), so
// OnWalk never crosses.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/host/threads.h"
#include "platform/names/entries.h"
#include "platform/readahead/read_ahead_window.h"

struct AheadDir;
struct ReadAheadPool;

namespace ahead {

constexpr size_t SliceEntries = ReadAheadWindow::SliceEntries;
constexpr int64_t NamesWindow = ReadAheadWindow::Names;
constexpr int64_t FactsWindow = ReadAheadWindow::Facts;
constexpr size_t MostScans = ReadAheadWindow::Scans;
constexpr uint32_t ListTask = std::numeric_limits<uint32_t>::max();
constexpr uint8_t GoneMark = 0xFF;  // no attribute byte has every bit
// How long the walk's own waits last at most, so that a break is seen.
constexpr int WalkNap = 20;

enum : uint32_t { Planned, Running, Done, Failed };

// Gives up one reference to `dir`; the last frees it (dir_refs.cc).
void Unref(AheadDir* dir);

}  // namespace ahead

// An owning reference to a directory read ahead: a copy counts one more, the
// end of one gives it up, and the last one frees the directory. A move costs
// nothing, so a reference handed along (into the queue, out of it, to the
// task that runs) is never counted again.
class AheadRef {
 public:
  AheadRef() = default;
  // Takes over a reference already counted.
  static AheadRef TakeCounted(AheadDir* dir) noexcept {
    AheadRef ref;
    ref.dir_ = dir;
    return ref;
  }
  // Counts one more reference to `dir`.
  static AheadRef Share(AheadDir& dir) noexcept;
  AheadRef(const AheadRef& other) noexcept;
  AheadRef(AheadRef&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  AheadRef& operator=(AheadRef other) noexcept {
    std::swap(dir_, other.dir_);
    return *this;
  }
  ~AheadRef() {
    if (dir_) ahead::Unref(dir_);
  }
  AheadDir* operator->() const { return dir_; }
  AheadDir& operator*() const { return *dir_; }
  AheadDir* Get() const { return dir_; }
  explicit operator bool() const { return dir_ != nullptr; }
  // Hands the reference on uncounted, to a list that links directories
  // themselves (the released ones, a tree being dropped): whoever takes it
  // from there takes it over (TakeCounted).
  [[nodiscard]] AheadDir* HandOff() noexcept { return std::exchange(dir_, nullptr); }

 private:
  AheadDir* dir_ = nullptr;
};

// A directory the walk will enter, as its parent's slice knows it: it holds
// the walk's reference until the walk takes it (TakeAheadChild) or the
// parent's tree is dropped (DropTree), which both move it out; once taken,
// the walk may free it before the parent.
struct AheadChild {
  uint32_t Index = 0;  // its entry in the parent
  AheadRef Dir;
};

struct AheadSlice {
  std::atomic<uint32_t> State{ahead::Planned};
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
  AheadRef Parent;     // a child opens itself through its parent's descriptor
  uint32_t Index = 0;  // its entry in the parent
  // Its place in the walk: the range [Key, Key + Width) holds its tasks and
  // everything below it.
  uint64_t Key = 0, Width = 0;
  std::atomic<uint32_t> State{ahead::Planned};
  // Made with one: the walk's (ReadAheadFrom, or the AheadChild that plans it).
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

inline AheadRef AheadRef::Share(AheadDir& dir) noexcept {
  dir.Refs.fetch_add(1);
  return TakeCounted(&dir);
}

inline AheadRef::AheadRef(const AheadRef& other) noexcept : dir_(other.dir_) {
  if (dir_) dir_->Refs.fetch_add(1);
}

// A task queued, or claimed and being run: it holds a reference to its
// directory.
struct AheadTask {
  uint64_t Key = 0;
  uint64_t Order = 0;  // among equal keys the newest first: depth first
  AheadRef Dir;
  uint32_t Slice = ahead::ListTask;
};

// A slice being told with entries left to claim, holding a reference to its
// directory.
struct AheadOpen {
  uint64_t Key = 0;
  AheadRef Dir;
  uint32_t Slice = 0, Count = 0;
};

// What a thread takes to do: a task claimed, or entries of an open slice to
// help tell, with a reference of its own.
struct AheadWork {
  AheadTask Task;
  bool Help = false;
};

// What one thread needs to read directories: a namer of its own.
struct AheadWorker {
  explicit AheadWorker(bool onWalk) : OnWalk(onWalk) {}
  DosNamer Namer;
  const bool OnWalk;  // the walk's own thread
};

// The run's read-ahead, part of its world (DosWorld::ReadAhead). Each worker
// holds a share of it, so it is never freed while a worker may still run,
// even one that a file system keeps past the program's end. A directory
// knows its pool; the listings that hold directories are the walk's and end
// before its world. Which file keeps which field is said at each.
struct ReadAheadPool {
  ~ReadAheadPool();
  // The pool (pool.cc); the first four are the walk's thread's only.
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
  std::atomic<uint32_t> Running{0};     // workers that have not ended
  std::atomic<uint8_t> EnteredAttr{0};  // read by workers as a walk ends
  AheadWorker WalkThread{true};
  // The queue (queue.cc): under QueueLock, the workers'; the walk takes it
  // only instead of waiting idle.
  std::mutex QueueLock;
  std::vector<AheadTask> Queue;
  std::vector<AheadOpen> Open;
  uint64_t NextOrder = 0;
  // What the walk gave back, for a worker to free (dir_refs.cc).
  std::atomic<AheadDir*> Released{nullptr};
  // The window (window.cc); GivenBackSinceWake is the walk's. Scans are
  // counted by whoever opens or closes one; ScanBudget is set before the
  // workers start (thread creation orders it).
  std::atomic<int64_t> NamesAhead{0}, FactsAhead{0};
  std::atomic<int64_t> Scans{0};
  int64_t ScanBudget = 0;
  std::atomic<bool> WindowFull{false};
  int64_t GivenBackSinceWake = 0;
  // Sleeping and waking.
  std::atomic<uint32_t> Activity{0};
  std::atomic<int32_t> Sleepers{0};
  std::atomic<uint32_t> WalkWaiting{0};
  std::atomic<bool> WalkRunning{false};
};

namespace ahead {

inline void WakeWorkers(ReadAheadPool& pool) {
  pool.Activity.fetch_add(1);
  if (pool.Sleepers.load() > 0) host::WakeWord(pool.Activity);
}

// A task's state moves on; the walk may be waiting for it.
inline void Publish(ReadAheadPool& pool, std::atomic<uint32_t>& state, uint32_t value) {
  state.store(value);
  if (pool.WalkWaiting.load()) host::WakeWord(state);
}

inline int64_t SliceSize(const AheadDir& dir, size_t k) {
  return int64_t(std::min(SliceEntries, dir.Names->Count - k * SliceEntries));
}

inline uint32_t SliceCount32(const AheadDir& dir, size_t k) { return uint32_t(SliceSize(dir, k)); }

// The place of entry `index` in its directory's range: its slice's task
// comes before it, the child entered there right after.
inline uint64_t EntryKey(const AheadDir& dir, size_t index, uint64_t unit) { return dir.Key + 1 + unit * index; }

inline uint64_t UnitOf(const AheadDir& dir) { return (dir.Width - 1) / (dir.Names->Count + 1); }

inline std::atomic<uint32_t>& StateOf(const AheadTask& task) {
  return task.Slice == ListTask ? task.Dir->State : task.Dir->Slices[task.Slice].State;
}

// window.cc
bool TakeAllRoom(std::atomic<int64_t>& held, int64_t want, int64_t window);
int64_t LeaveWindow(ReadAheadPool& pool, AheadDir& dir);
void NoteGivenBack(ReadAheadPool& pool, int64_t entries);
void GiveBackPassed(ReadAheadPool& pool, AheadDir& dir, size_t k);
// The names of a listing, taking room in the window as they are read.
class WindowedNames final : public host::NameSink {
 public:
  WindowedNames(ReadAheadPool& pool, const AheadDir& dir, bool onWalk) : pool_(pool), dir_(dir), onWalk_(onWalk) {}
  ~WindowedNames();
  bool Read(const host::Scan& scan, host::NameSink& store);
  bool Add(const char* name, size_t length) override;
  bool Stopped() const { return stopped_; }
  int64_t NamesRead() const { return read_; }
  // The listing keeps room for `count` names, until it leaves the window.
  void Keep(int64_t count);

 private:
  bool Grow();

  ReadAheadPool& pool_;
  const AheadDir& dir_;
  const bool onWalk_;
  host::NameSink* store_ = nullptr;
  int64_t held_ = 0, read_ = 0;
  bool stopped_ = false;
};

// dir_refs.cc
void DropTree(AheadDir* top);
void FreeReleased(ReadAheadPool& pool);

// queue.cc
void Enqueue(ReadAheadPool& pool, std::span<AheadTask> tasks);
bool TakeWork(ReadAheadPool& pool, AheadWork& work);

// slice_task.cc
void MakeSlices(AheadDir& dir);
std::vector<AheadTask> SliceTasks(AheadDir& dir, size_t from);
uint32_t TellEntries(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker, bool one);
uint32_t RunSlice(ReadAheadPool& pool, AheadDir& dir, size_t k, AheadWorker& worker, bool one);

// dir_task.cc
uint32_t RunTask(ReadAheadPool& pool, AheadTask task, AheadWorker& worker, bool one);
uint32_t DoWork(ReadAheadPool& pool, AheadWork work, AheadWorker& worker, bool one);

// pool.cc
std::shared_ptr<ReadAheadPool>& PoolOfWorld();
bool StartPool(const std::shared_ptr<ReadAheadPool>& shared);

}  // namespace ahead
