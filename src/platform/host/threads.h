// Worker threads for reading directories ahead of a walk, and the 32-bit
// words they signal each other by.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

// The processors this process may run on; at least 1.
unsigned UsableCores();
// How many workers the user asked for (TAV_WORKERS on POSIX, a decimal
// number; a larger one reads as the largest unsigned); -1 where nothing or no
// number was asked.
int64_t ConfiguredWorkers();
// How many of `wanted` workers the address space the process may have holds
// beside the walk (their stacks; PrepareForScans makes them share one heap
// under such a limit).
unsigned WorkersThatFit(unsigned wanted);
// Starts a detached thread that runs body(arg) and takes no signals, so that
// they all reach the program's own thread; false when none can be started.
bool StartWorker(void (*body)(void*), void* arg);
// The processor time this thread has used, in nanoseconds, user and system
// together; 0 where the host cannot tell.
int64_t ThreadCpuNs();
// Sleeps while `word` holds `expected`, at most `timeoutMs` milliseconds; it
// may return earlier.
void WaitWord(std::atomic<uint32_t>& word, uint32_t expected, int timeoutMs);
// Wakes every thread sleeping on `word`.
void WakeWord(std::atomic<uint32_t>& word);

}  // namespace host
