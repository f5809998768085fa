// A slice's task: telling the facts of a slice of a directory's entries, and
// planning the directories among them that the walk will enter.
//
// A slice is told by whoever claims its entries, one at a time: the thread
// that took its task opens it, lists it among the open slices, and any idle
// worker, or the walk needing it, joins in; the thread that tells the last
// entry finishes it. Where every call waits on the file system, the slice the
// walk needs next is told by as many threads as are free rather than by one
// after another, and the window of facts, taken whole by the slice's task,
// holds whatever the number of tellers.
//
// States of a slice (AheadSlice::State):
//   Planned  its directory's lister (or ReadAheadFrom): MakeSlices
//   Running  a taker of its task (TakeWork) once the window gave room for
//            its facts, the walk needing it (Need; past the window), or for
//            slice 0 the lister before it publishes the directory. The taker
//            opens it (OpenSlice): its facts allocated, listed among the open
//            slices where it has more entries than one claim takes; then
//            every thread that claims an entry (Claimed) tells it, and the one
//            that tells the last (Told) finishes it
//   Done     the teller of its last entry: subdirectories planned
//   Failed   its taker (given back before it opened, or out of memory) or the
//            teller of its last entry (out of memory)
// A slice left open with entries unclaimed when the walk ends goes with its
// directory at StopReadAhead, and its room with it.
//
// Who touches which field: Listed, by its taker, before the open list shows
// it and before Opened; Facts, allocated by its taker before Opened; Facts[i]
// by the teller that claimed entry i, read by the finisher after the Told
// that makes the count whole (every count is one release sequence), and by
// everyone after Done; Children, by the finisher before Done, read-only after
// but for the walk's reference each holds (dir_refs.cc). ChildrenClaimed: the
// one exchange that lets DropTree or the finisher drop the children.
// References: a thread running a slice's task or helping tell it holds one to
// its directory; the open list holds one for each entry of it (AheadOpen);
// each child planned holds one to the directory (AheadDir::Parent), and is
// made with the walk's (its AheadChild) and given one for its listing task.
#include <algorithm>
#include <new>

#include "platform/readahead/ahead.h"

namespace ahead {

namespace {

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

void FailSlice(ReadAheadPool& pool, AheadDir& dir, size_t k) {
  pool.FactsAhead.fetch_sub(SliceSize(dir, k));
  Publish(pool, dir.Slices[k].State, Failed);
}

// A directory planned at entry `index` of `dir`, its place in the walk's order
// within its parent's.
AheadDir* PlanChild(ReadAheadPool& pool, AheadDir& dir, size_t index, uint64_t unit) {
  auto* child = new AheadDir;
  child->Pool = &pool;
  child->Parent = AheadRef::Share(dir);
  child->Index = uint32_t(index);
  if (unit >= 2) {
    child->Key = EntryKey(dir, index, unit) + 1;
    child->Width = unit - 1;
  } else {
    // No room left to order below: ties go depth first.
    child->Key = EntryKey(dir, index, unit);
    child->Width = 1;
  }
  return child;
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
      AheadDir* child = PlanChild(pool, dir, first + i, unit);
      try {
        slice.Children.push_back({child->Index, AheadRef::TakeCounted(child)});  // the walk's
      } catch (const std::bad_alloc&) {
        delete child;
        throw;
      }
    }
    tasks.reserve(slice.Children.size());
    for (const AheadChild& child : slice.Children)
      tasks.push_back({child.Dir->Key, 0, AheadRef::Share(*child.Dir), ListTask});
  } catch (const std::bad_alloc&) {
    // Nothing of the slice was published: the walk tells these entries itself.
    // Each child goes whole (it holds nothing yet), and its reference to
    // this directory with it; the teller's own reference keeps the directory.
    for (AheadChild& child : slice.Children) delete child.Dir.HandOff();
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
    for (AheadChild& child : slice.Children)
      if (child.Dir) DropTree(child.Dir.HandOff());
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
      pool.Open.push_back({EntryKey(dir, k * SliceEntries, UnitOf(dir)), AheadRef::Share(dir), uint32_t(k), count});
      slice.Listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  slice.Opened.store(true, std::memory_order_release);
  if (slice.Listed) WakeWorkers(pool);
  return true;
}

// No entry of the slice is left to claim: it leaves the open list, and the
// list's reference goes after the lock (the caller's own keeps the directory).
void Unlist(ReadAheadPool& pool, AheadDir& dir, size_t k) {
  AheadRef listed;
  std::lock_guard<std::mutex> hold(pool.QueueLock);
  const auto it = std::find_if(pool.Open.begin(), pool.Open.end(),
                               [&](const AheadOpen& open) { return open.Dir.Get() == &dir && open.Slice == k; });
  if (it == pool.Open.end()) return;
  listed = std::move(it->Dir);
  pool.Open.erase(it);
}

}  // namespace

// The slices of a directory just listed, all planned.
void MakeSlices(AheadDir& dir) {
  dir.SliceCount = (dir.Names->Count + SliceEntries - 1) / SliceEntries;
  dir.Slices = std::make_unique<AheadSlice[]>(dir.SliceCount);
}

std::vector<AheadTask> SliceTasks(AheadDir& dir, size_t from) {
  std::vector<AheadTask> tasks;
  if (from < dir.SliceCount) tasks.reserve(dir.SliceCount - from);  // the only allocation
  const uint64_t unit = UnitOf(dir);
  for (size_t k = from; k < dir.SliceCount; ++k)
    tasks.push_back({EntryKey(dir, k * SliceEntries, unit), 0, AheadRef::Share(dir), uint32_t(k)});
  return tasks;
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

}  // namespace ahead
