/*
 * Walks a path one component at a time. StartWay copies the text into Rest; FollowWay then moves
 * components from Rest to Reached and stats what they name, and a link's text goes back into Rest
 * to be walked in turn. Mount, Directory and Automount tell of the last place learned, so the
 * caller's check can judge the next lookup by them. EndWay comes last and closes a base that
 * RebaseWay opened.
 */
#include "platform/host/posix/link_way.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The attributes looked at are those the kernel holds: a FUSE or network
// root crossed into is not asked for fresh ones.
constexpr int LookupFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC;
constexpr int MostLinks = 40;  // as the kernel follows at most

bool StatReached(const LinkWay& way, int flags, struct statx& st) {
  return statx(way.Base, way.Length ? way.Reached : "", flags | (way.Length ? 0 : AT_EMPTY_PATH),
               STATX_TYPE | STATX_MNT_ID, &st) == 0;
}

void Learn(LinkWay& way, const struct statx& st) {
  way.Mount = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
  way.Directory = S_ISDIR(st.stx_mode);
  way.Automount = (st.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (st.stx_attributes & STATX_ATTR_AUTOMOUNT);
}

bool LearnReached(LinkWay& way) {
  struct statx st {};
  if (!StatReached(way, LookupFlags | AT_NO_AUTOMOUNT, st)) return false;
  Learn(way, st);
  return true;
}

bool IsRoot(const LinkWay& way) { return way.Length == 1 && way.Reached[0] == '/'; }

// Adds a component to what is reached, first making it the base where the
// path would grow too long for a lookup.
bool Append(LinkWay& way, const char* component, size_t size) {
  const bool separator = way.Length > 0 && !IsRoot(way);
  // The sum leaves out the NUL, hence >=: with 4096 bytes, 4000 + 1 + 95 already rebases. Length
  // is then 0 and a component has at most NAME_MAX bytes, so the second call fits.
  if (way.Length + separator + size >= sizeof way.Reached) {
    if (!RebaseWay(way)) return false;
    return Append(way, component, size);
  }
  if (separator) way.Reached[way.Length++] = '/';
  memcpy(way.Reached + way.Length, component, size);
  way.Length += size;
  way.Reached[way.Length] = 0;
  return true;
}

// Where the last component of what is reached starts.
size_t LastComponentAt(const LinkWay& way) {
  size_t at = way.Length;
  while (at > 0 && way.Reached[at - 1] != '/') --at;
  return at;
}

void Cut(LinkWay& way, size_t length) {
  way.Length = length;
  way.Reached[length] = 0;
}

bool GoUp(LinkWay& way) {
  if (IsRoot(way)) return true;
  const size_t last = LastComponentAt(way);
  // With nothing left to take off, the kernel has to climb from Base, so ".." components pile up:
  // "..", then "../..".
  if (way.Length == 0 || strcmp(way.Reached + last, "..") == 0) return Append(way, "..", 2);
  // "a/b" becomes "a", "a" becomes "" (Base), and "/a" keeps its slash and becomes "/".
  Cut(way, last == 0 ? 0 : last == 1 ? 1 : last - 1);
  return true;
}

// The text of the link just reached takes its place before what is left.
bool TakeLinkText(LinkWay& way, size_t parentLength) {
  char* const target = way.Target;
  const ssize_t n = ++way.Links > MostLinks ? -1 : readlinkat(way.Base, way.Reached, target, sizeof way.Target);
  const size_t left = strlen(way.Rest + way.At);
  // A text that fills Target may have been cut short, so it counts as a failure, as does the 41st
  // link.
  if (n <= 0 || size_t(n) >= sizeof way.Target || size_t(n) + 1 + left >= sizeof way.Rest) return false;
  // What is left moves first, since the text is copied over its old place: "x/y" before "/b" gives
  // "x/y//b", and FollowWay skips the doubled slash.
  memmove(way.Rest + n + 1, way.Rest + way.At, left + 1);
  memcpy(way.Rest, target, size_t(n));
  way.Rest[n] = '/';
  way.At = 0;
  if (target[0] != '/') {
    // Mount and Directory still tell of the parent, because FollowWay doesn't call Learn for a
    // link.
    Cut(way, parentLength);
    return true;
  }
  Cut(way, 0);
  return Append(way, "/", 1) && LearnReached(way);
}

}  // namespace

bool StartWay(LinkWay& way, int base, const char* text, int links) {
  way.Base = base;
  way.OwnsBase = false;
  Cut(way, 0);
  way.Mount = 0;
  way.Directory = true;
  way.Automount = false;
  way.At = 0;
  way.Links = links;
  const size_t length = strlen(text);
  if (length >= sizeof way.Rest) return false;
  memcpy(way.Rest, text, length + 1);
  if (text[0] == '/' && !Append(way, "/", 1)) return false;
  return LearnReached(way);
}

WayEnd FollowWay(LinkWay& way, bool mountOnTheWay, LookupCheck check, void* context) {
  for (;;) {
    while (way.Rest[way.At] == '/') ++way.At;
    if (!way.Rest[way.At]) return way.Directory ? WayEnd::Directory : WayEnd::Elsewhere;
    size_t end = way.At;
    while (way.Rest[end] && way.Rest[end] != '/') ++end;
    const size_t size = end - way.At;
    if (!way.Directory || size > NAME_MAX) return WayEnd::Elsewhere;
    const char* component = way.Rest + way.At;
    if (size == 1 && component[0] == '.') {
      way.At = end;
      continue;
    }
    if (size == 2 && component[0] == '.' && component[1] == '.') {
      way.At = end;
      if (!GoUp(way) || !LearnReached(way)) return WayEnd::Elsewhere;
      continue;
    }
    // At still points to the component here, so a stopped way can be taken up again from Rest +
    // At.
    if (!check(context, way)) return WayEnd::Stopped;
    size_t after = end;
    while (way.Rest[after] == '/') ++after;
    const bool last = !way.Rest[after];
    if (!Append(way, component, size)) return WayEnd::Elsewhere;
    way.At = end;
    const size_t lastAt = LastComponentAt(way);
    // Measured after Append, which may have rebased the way. "a/b" gives 1, "/a" gives 1 to keep
    // the root, "a" gives 0.
    const size_t parentLength = lastAt - (lastAt > 1);
    struct statx st {};
    if (!StatReached(way, LookupFlags | (last || !mountOnTheWay ? AT_NO_AUTOMOUNT : 0), st)) return WayEnd::Elsewhere;
    if (!S_ISLNK(st.stx_mode)) {
      Learn(way, st);
      continue;
    }
    if (!TakeLinkText(way, parentLength)) return WayEnd::Elsewhere;
  }
}

bool RebaseWay(LinkWay& way) {
  if (way.Length == 0) return true;
  // Reached may be relative to the old base, which therefore stays open until this succeeds; on
  // failure the way is unchanged.
  const int fd = openat(way.Base, way.Reached, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (way.OwnsBase) close(way.Base);
  way.Base = fd;
  way.OwnsBase = true;
  Cut(way, 0);
  return true;
}

void EndWay(LinkWay& way) {
  if (way.OwnsBase) close(way.Base);
  way.Base = -1;
  way.OwnsBase = false;
}

}  // namespace host
