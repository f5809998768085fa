// Worker threads with a working directory of their own, which they may move
// into the directory whose entries they read: a name relative to it then
// serves the calls that take only a path.
#pragma once

#include <cstdint>

#include "platform/host/files.h"

namespace host {

// Moves the calling thread's working directory into the directory `fd` is
// open on, whose identity is `directory` on the mount `mount`, where the thread's working
// directory is its own (a worker's, so the program's stays where it is):
// false where it is not, or the move failed. The move is made once for a
// directory's entries: the thread stays there, which keeps that directory
// from being freed, so no other directory can take its identity meanwhile.
bool MoveThreadInto(int fd, const FileId& directory, uint64_t mount);

}  // namespace host
