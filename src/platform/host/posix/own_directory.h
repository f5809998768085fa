// Worker threads with a working directory of their own, which they may move
// into the directory whose entries they read: a name relative to it then
// serves the calls that take only a path.
#pragma once

namespace host {

// Whether the calling thread's working directory is its own (a worker's),
// so that it may change it without moving the program's.
bool ThreadOwnsWorkingDirectory();

}  // namespace host
