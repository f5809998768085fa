// The program's process: a stack for deep recursions, and memory that runs
// out.
#pragma once

// Makes running out of memory end the program as runtime error 203: the
// terminal given back and one line on standard error, never an abort.
void StartMemoryGuard();

// Runs `body` where a recursion as deep as memory allows fits on the stack,
// whatever the stack limit; returns when it does.
void RunWithDeepStack(void (*body)());
// Marks the calling thread as one that reads ahead for the program: memory
// that runs out there fails its task (std::bad_alloc) rather than the program.
void MarkWorkerThread();
