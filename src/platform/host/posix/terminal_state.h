// Between the POSIX host's console output (posix_console.cc) and its terminal
// (posix_terminal.cc), whose signal handlers give back and take back what the
// output changed.
#pragma once

#include <cstddef>

namespace host {

// What the output has changed, for the signal handlers: the screen (autowrap
// off, colours set), and the cursor.
void NoteScreenTaken(bool taken);
void NoteCursorHidden(bool hidden);

// Writes all of `data` on standard output, retrying when interrupted and
// waiting when the output is full. 0 when everything was written, else the
// error number (EIO for a write that took nothing).
int WriteOutput(const char* data, size_t size);

}  // namespace host
