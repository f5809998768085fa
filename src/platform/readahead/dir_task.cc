// A directory's task: opening, listing and naming a directory read ahead, and
// running whatever task a thread took.
//
// States of a directory (AheadDir::State):
//   Planned  the slice of its parent that found it (a directory the walk
//            listed itself is made Done at once: ReadAheadFrom)
//   Running  a worker or the walk's thread taking its queued task (TakeWork,
//            where the window may have room), or the walk needing it (Need)
//   Planned  its lister, when its names outgrow what is left of the window,
//            unless it is the walk listing it for itself: queued again to
//            wait for room, or, larger than the window, left for the walk to
//            list when it needs it
//   Done     its lister: listed, named, its names in the window
//   Failed   its lister: given back, no descriptor left, not to be opened or
//            read, or a worker out of memory
//
// Who touches which field: Scan, Names, Slices and SliceCount are written by
// its lister while Running, published by Done, or cleared before Planned
// again (a later claimer's compare-exchange reads that store); NamesNeeded
// by the lister that found no room, read by TakeWork. A thread running a
// task holds the reference the task holds (AheadTask::Dir) until it is done:
// RunTask and DoWork take the work over and end it.
#include "platform/program/world.h"
#include "platform/readahead/ahead.h"

namespace ahead {

namespace {

const char* NameInParent(const AheadDir& dir) {
  const NameTable& names = *dir.Parent->Names;
  return names.Store.At(names.Entries[dir.Index].NameOffset);
}

// A listing found no room for its names: it is planned again, queued to wait
// for the room it now needs, or, needing more than the whole window, left for
// the walk to list itself (at once where the walk is waiting for it).
void WaitForRoom(ReadAheadPool& pool, AheadDir& dir, int64_t needed) {
  dir.NamesNeeded.store(needed, std::memory_order_relaxed);
  pool.WindowFull.store(true);
  Publish(pool, dir.State, Planned);
  if (needed > NamesWindow) return;
  // The task's own reference; the running one still holds its own.
  AheadTask task{dir.Key, 0, AheadRef::Share(dir), ListTask};
  Enqueue(pool, std::span<AheadTask>(&task, 1));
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
    // That task and its reference go; the running one still holds its own.
    later.erase(later.begin());
    dir.Slices[0].State.store(Running);
  }
  Publish(pool, dir.State, Done);
  Enqueue(pool, later);
  // The walk opens it and goes back to what it was doing; the rest is told
  // by workers, or by the walk once it needs it.
  if (tellFirst) RunSlice(pool, dir, 0, worker, worker.OnWalk);
}

}  // namespace

// A slice task is told whole, or, where `one`, opened and one entry told.
// Gives the count of entries it asked the host about.
uint32_t RunTask(ReadAheadPool& pool, AheadTask task, AheadWorker& worker, bool one) {
  if (task.Slice == ListTask) {
    RunList(pool, *task.Dir, worker);
    return 0;
  }
  return RunSlice(pool, *task.Dir, task.Slice, worker, one);
}

uint32_t DoWork(ReadAheadPool& pool, AheadWork work, AheadWorker& worker, bool one) {
  if (!work.Help) return RunTask(pool, std::move(work.Task), worker, one);
  return TellEntries(pool, *work.Task.Dir, work.Task.Slice, worker, one);
}

}  // namespace ahead
