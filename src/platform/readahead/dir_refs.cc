// The references to a directory read ahead, and its freeing.
//
// A directory is kept by a count of references (AheadDir::Refs), each held
// by an AheadRef, or, on a list that links directories themselves, handed
// off uncounted and taken over by whoever takes it from the list:
//   the walk's   one while the walk may still take it: in the AheadChild of
//                its parent's slice until the walk takes it (TakeAheadChild,
//                the walk's AheadHold from then on) or its parent's tree is
//                dropped; for the top, the walk's from ReadAheadFrom. Given
//                back by ReleaseAhead onto the pool's Released list, handed
//                off, and taken over by the DropTree that frees it.
//   a task's     one for each task queued on it or being run (AheadTask::Dir).
//   the open     one for each of its slices in the pool's open list
//   list's       (AheadOpen::Dir), and one for each helper telling entries
//                of it (the AheadWork it took).
//   a child's    one for each child read ahead (AheadDir::Parent), which
//                opens itself through its parent's descriptor.
// The walk gives up what it is done with on a list that the workers free, so
// that closing descriptors and freeing memory cost the walk nothing.
//
// Its state: Refs (every decrement a read-modify-write in one release
// sequence, so the thread that drops the last sees all that the others
// wrote before theirs). Cancelled, set by the DropTree that takes the
// directory: nothing more is planned or told in it. AheadDir::NextReleased:
// written by the walk before its release, or by the DropTree that took the
// directory (from Released, or by ChildrenClaimed) before it links it into
// its own list. AheadChild::Dir is moved out by the walk while it holds the
// parent, or read by DropTree only once the parent is given back: the walk's
// release (the compare-exchange on Released) happens after its last write,
// and DropTree runs after the exchange that takes the list, or after loading
// the Cancelled that such a DropTree stored.
#include "platform/host/files.h"
#include "platform/readahead/ahead.h"

namespace ahead {

namespace {

// Frees `dir`, whose last reference is gone, and each parent whose last
// reference was its child's, one after another rather than by recursion:
// a tree may be deeper than a stack.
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
    AheadDir* parent = dir->Parent.HandOff();
    delete dir;
    dir = parent && parent->Refs.fetch_sub(1) == 1 ? parent : nullptr;
  }
}

}  // namespace

void Unref(AheadDir* dir) {
  if (dir->Refs.fetch_sub(1) == 1) Free(dir);
}

// The walk is done with `top`: it and everything read ahead below it that the
// walk did not take go. It takes over the walk's reference to `top`.
void DropTree(AheadDir* top) {
  // Linked through NextReleased, free in a directory the walk did not take
  // and no longer needed in one it gave back: a worker short of memory still
  // gives back what it holds.
  top->NextReleased = nullptr;
  AheadDir* pending = top;
  while (pending) {
    const AheadRef walks = AheadRef::TakeCounted(pending);
    AheadDir& dir = *walks;
    pending = dir.NextReleased;
    dir.Cancelled.store(true);
    if (dir.State.load() == Done)
      for (size_t k = 0; k < dir.SliceCount; ++k) {
        AheadSlice& slice = dir.Slices[k];
        if (slice.State.load() != Done || slice.ChildrenClaimed.exchange(true)) continue;
        for (AheadChild& child : slice.Children)
          if (child.Dir) {
            child.Dir->NextReleased = pending;
            pending = child.Dir.HandOff();
          }
      }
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

}  // namespace ahead
