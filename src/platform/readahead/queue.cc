// The queue of tasks and the open slices: what a thread does next.
//
// Workers take tasks from one queue in the order the walk will need them:
// a heap by key (a place in the walk's order: each directory's range divided
// among its entries), the newest first among equal keys, so that ties go
// depth first. Beside it, the open slices: slices being told with entries
// left to claim, which any free thread helps tell.
//
// Its state, under ReadAheadPool::QueueLock: Queue (each task holding a
// reference to its directory), Open (each entry holding one), NextOrder.
// StopReadAhead and the pool's end clear them without the lock, only once
// every worker has ended. A task is claimed by the compare-exchange of its
// state from Planned to Running, outside the lock; one found taken already
// (by the walk needing it) or given back is only dropped.
#include <algorithm>
#include <new>

#include "platform/readahead/ahead.h"

namespace ahead {

namespace {

bool RunsLater(const AheadTask& a, const AheadTask& b) { return a.Key != b.Key ? a.Key > b.Key : a.Order < b.Order; }

}  // namespace

// Queues tasks, taking over their references, and wakes workers. A task the
// queue finds no room for stays planned: the walk does it when it needs it,
// and its reference goes with the caller's.
void Enqueue(ReadAheadPool& pool, std::span<AheadTask> tasks) {
  if (tasks.empty()) return;
  {
    std::lock_guard<std::mutex> hold(pool.QueueLock);
    try {
      for (AheadTask& task : tasks) {
        task.Order = pool.NextOrder++;
        pool.Queue.push_back(std::move(task));
        std::push_heap(pool.Queue.begin(), pool.Queue.end(), RunsLater);
      }
    } catch (const std::bad_alloc&) {
    }
  }
  WakeWorkers(pool);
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
        // The helper's own reference; the list's keeps it until here.
        work.Task = {open->Key, 0, open->Dir, open->Slice};
        work.Help = true;
        return true;
      }
      std::pop_heap(pool.Queue.begin(), pool.Queue.end(), RunsLater);
      task = std::move(pool.Queue.back());
      pool.Queue.pop_back();
    }
    uint32_t planned = Planned;
    if (!task.Dir->Cancelled.load() && StateOf(task).compare_exchange_strong(planned, Running)) {
      work.Task = std::move(task);
      work.Help = false;
      return true;
    }
    pool.FactsAhead.fetch_sub(taken);
    // The task's reference goes with it, outside the lock.
  }
}

}  // namespace ahead
