// A link's way followed as the kernel follows it, one component at a time, so
// that the mount each lookup is put to is known before it is made. Nothing
// here allocates or locks: the look-up helper, a child forked from a process
// with threads, follows ways with it too.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace host {

// What is reached of a way from the directory `Base`, kept as a path through
// directories only (a link met is replaced by its text before what is left),
// so that each lookup names its way afresh from Base and holds no descriptor,
// and ".." takes the last directory off, as the kernel goes back up to the
// directory it came from. Forty kilobytes: kept off the stack, which may
// still be a small one, and never zeroed, as only what is written is read.
struct LinkWay {
  int Base = -1;
  bool OwnsBase = false;
  char Reached[PATH_MAX];  // "" is Base itself; one that starts with "/" is absolute
  size_t Length = 0;
  uint64_t Mount = 0;      // the mount what is reached lies on, which the next lookup is put to; 0: unknown
  bool Directory = true;   // what is reached is a directory
  bool Automount = false;  // what is reached is an automount point not yet mounted
  // What is left to follow, from At: room for the link's text and the texts
  // of several links at most as long as a path, spliced in before it.
  char Rest[8 * PATH_MAX];
  size_t At = 0;
  int Links = 0;  // links met on the way so far, also before it was handed on
  char Target[PATH_MAX];  // the text of the link met last
};

// Where a way ended: at a directory, elsewhere (a file, nothing, a loop, too
// long a name), or stopped before the lookup of the component at At.
enum class WayEnd : uint8_t { Directory, Elsewhere, Stopped };

// Asked before each lookup, with what is reached so far: false stops there.
using LookupCheck = bool (*)(void* context, LinkWay& way);

// Starts the way `text` from `base` (which stays the caller's), after
// `links` links met before: false where it is too long or `base` cannot be
// told.
bool StartWay(LinkWay& way, int base, const char* text, int links = 0);
// Follows it. With `mountOnTheWay`, an automount point the way passes through
// is mounted, as the kernel's own lookup mounts it; otherwise it is reached
// and not passed. A point where the way ends is never mounted, as a stat of
// the link's target would not.
WayEnd FollowWay(LinkWay& way, bool mountOnTheWay, LookupCheck check, void* context);
// Makes what is reached the base, opened as a path: false where it cannot be.
bool RebaseWay(LinkWay& way);
void EndWay(LinkWay& way);

}  // namespace host
