// What tav asks the look-up helper and what it answers, and the helper
// itself: a child process that puts to a file system that may stop answering
// the questions that could hold tav for ever.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <linux/fs.h>

#include "platform/host/posix/link_way.h"

namespace host {

// The questions are put to a helper process, not a thread: a request a FUSE
// server has read and never answers holds whoever made it until the
// connection ends, even when killed, and a thread of tav's held so would hold
// tav's exit (and its standard output) with it. A helper so held is killed
// and left behind; it ends when the server answers or goes away, without
// doing anything more, and the next question starts another helper.
enum class Question : uint32_t { LinkTarget, Figures, Label, PointType, Listing, Entry, Reading };

struct Request {
  Question Kind = Question::Figures;
  int32_t Links = 0;  // LinkTarget: the links the way met before it was handed on
  char Text[PATH_MAX] = {};  // the link's name in the directory sent along, or a mount's path
};

enum class Note : uint32_t { Asking, Answer };

struct Reply {
  Note Kind = Note::Answer;
  int32_t Error = 0;   // 0, or the error that is the answer
  uint64_t Mount = 0;  // Asking: the mount the helper puts its next lookup to
  uint64_t Values[4] = {};
  char Label[FSLABEL_MAX + 1] = {};
};

// Serves the questions that come through `socket` until tav's end of it
// closes; the mounts in `givenUp` are not asked. `way` is room made before
// the fork, as the child of a process with threads may not allocate.
[[noreturn]] void ServeLookups(int socket, const uint64_t* givenUp, size_t givenUpCount, LinkWay& way);

}  // namespace host
