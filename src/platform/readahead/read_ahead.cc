// Reading directories ahead of a walk: what the walk calls.
//
// The walk takes no lock on its way and waits only for what it needs next,
// doing that itself when no worker has started it (Need, past the window, as
// it would without workers) and other tasks while one has (AwaitTask). The
// parts below it, and what they share, are described in ahead.h.
//
// Its state: the walk's thread only writes AheadDir::FirstKept (through
// GiveBackPassed) and moves the walk's reference out of an AheadChild; it
// holds each directory it walks by an AheadHold, whose end (ReleaseAhead)
// hands that reference to the workers on the pool's Released list: its facts
// and names leave the window first, and the compare-exchange that links it
// happens after the walk's last write to it, so whoever takes the list sees
// them.
#include "platform/readahead/read_ahead.h"

#include <algorithm>

#include "platform/program/world.h"
#include "platform/readahead/ahead.h"

using namespace ahead;

namespace {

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
      DoWork(pool, std::move(work), pool.WalkThread, true);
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
      RunTask(pool, {dir.Key, 0, AheadRef::Share(dir), slice}, pool.WalkThread, false);
      // Entries of the slice may still be told by its helpers.
      if (slice == ListTask) return;
      continue;
    }
    if (seen != Running) return;
    AwaitTask(pool, state, dir, slice);
  }
}

}  // namespace

void ExpectWalk(uint8_t enteredAttr) {
  ReadAheadPool& pool = *PoolOfWorld();
  pool.EnteredAttr.store(enteredAttr, std::memory_order_relaxed);
  pool.WalkRunning.store(enteredAttr != 0);
  // The walk is over: nothing more is read ahead, and what was is freed.
  if (enteredAttr == 0 && pool.Workers > 0) StopReadAhead();
}

AheadHold ReadAheadFrom(host::Dir& host, std::shared_ptr<const NameTable> names) {
  const std::shared_ptr<ReadAheadPool>& shared = PoolOfWorld();
  ReadAheadPool& pool = *shared;
  if (pool.EnteredAttr.load(std::memory_order_relaxed) == 0 || !names) return {};
  // A small directory of files on a quick store is told by the walk before a
  // worker could have started: the pool waits for a directory that needs it.
  if (!pool.Tried && names->Count <= SliceEntries && host::IsQuickLeaf(host)) return {};
  if (!StartPool(shared)) return {};
  if (pool.Scans.fetch_add(1) >= pool.ScanBudget) {
    pool.Scans.fetch_sub(1);
    return {};
  }
  auto* dir = new AheadDir;
  dir->Pool = &pool;
  if (!host::OpenScanOf(host, dir->Scan)) {
    pool.Scans.fetch_sub(1);
    delete dir;
    return {};
  }
  dir->Width = uint64_t(1) << 63;
  dir->Names = std::move(names);
  MakeSlices(*dir);  // the walk's own: never in the window
  dir->State.store(Done);
  std::vector<AheadTask> tasks = SliceTasks(*dir, 0);
  Enqueue(pool, tasks);
  return AheadHold(dir);  // the reference it was made with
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

AheadHold TakeAheadChild(AheadDir& parent, size_t index, const char* name, const host::FileId& expected) {
  ReadAheadPool& pool = *parent.Pool;
  const size_t k = index / SliceEntries;
  if (k >= parent.SliceCount || parent.Slices[k].State.load(std::memory_order_acquire) != Done) return {};
  std::vector<AheadChild>& children = parent.Slices[k].Children;
  const auto it = std::lower_bound(children.begin(), children.end(), index,
                                   [](const AheadChild& child, size_t i) { return child.Index < i; });
  if (it == children.end() || it->Index != index || !it->Dir) return {};
  // The walk's reference is the walk's from here on.
  AheadHold taken(it->Dir.HandOff());
  AheadDir& child = *taken;
  if (child.State.load() != Done) Need(pool, child.State, child, ListTask);
  if (child.State.load() == Done && child.Scan.Identity == expected &&
      host::ScanChildUnchanged(parent.Scan, name, child.Scan)) {
    // Being walked, it is the walk's, as a directory it reads itself is:
    // the window holds only what is ahead.
    NoteGivenBack(pool, LeaveWindow(pool, child));
    return taken;
  }
  return {};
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
