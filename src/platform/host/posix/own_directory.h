// Worker threads with a working directory of their own, which they may move
// into the directory whose entries they read: a name relative to it then
// serves the calls that take only a path.
#pragma once

#include <cstdint>

namespace host {

// Moves the calling thread's working directory into the directory `fd` is
// open on as the scan `serial` (0 for none), where the thread's working
// directory is its own (a worker's, so the program's stays where it is):
// false where it is not, or the move failed. The move is made once for the
// entries of one opening of a directory, and again for any other.
bool MoveThreadInto(int fd, uint64_t serial);

}  // namespace host
