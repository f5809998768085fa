// The fake host: a machine in memory that the host interface
// (platform/host/files.h, threads.h, terminal_io.h and console_io.h) runs on
// when the program is linked with src/platform/host/fake instead of the POSIX
// host. A test
// makes one Machine, shapes it with the procedures of machine.h and installs
// it; every host call then acts on that machine and nothing else. The
// pointer to the installed machine is the only state the fake keeps outside
// it.
//
// What it models: file systems, each with a device number, volume figures, a
// label and a root directory; a tree of directories, regular files, symbolic
// links and special files (devices, FIFOs, sockets) with sizes, times, the
// owner's permissions, stored DOS attributes and hard links (one node under
// several names); a mount table whose mounts put another file system's root
// over a directory; paths as POSIX writes them ("/" separated, "." and ".."
// resolved physically); the working directory, the environment, a fixed zone
// offset, a processor count and worker threads; and a console that records
// the text written and the cells drawn, and plays back keys queued for it.
//
// Permissions always apply: there is no superuser who reads everything.
//
// The end of the process (host::EndProcess) throws ProcessEnded, so that a
// test runs the program to its end and looks at the exit code, the screen
// and what was written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/host/files.h"
#include "platform/host/console_io.h"
#include "platform/host/terminal_io.h"

namespace fake {

// What host::EndProcess throws.
struct ProcessEnded {
  int Code = 0;
};

struct Node;
using NodeRef = std::shared_ptr<Node>;

// Names are looked up by any string view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// What a directory holds.
struct DirectoryPart {
  // Its entries, in no particular order (the host's order is the map's).
  std::unordered_map<std::string, NodeRef, NameHash, std::equal_to<>> Entries;
  // The roots of file systems mounted here, by the name of the entry each
  // covers; a mount covers its entry as long as it is mounted.
  std::map<std::string, NodeRef, std::less<>> Covered;
  // The directory it is an entry of (for a mounted root, the one its mount
  // point is an entry of) and its name there; none for the machine's root and
  // for a directory that was removed.
  std::weak_ptr<Node> Parent;
  std::string Name;
};

// A file, directory, link or special file: what a POSIX inode holds.
struct Node {
  host::EntryType Type = host::EntryType::Regular;
  host::FileId Identity;
  // A regular file's size: its data's, or more (the rest reads as zeros).
  int64_t Size = 0;
  // A regular file's bytes, or a link's target text.
  std::string Data;
  int64_t ModifyNs = 0;     // since the epoch
  int64_t StatusStamp = 0;  // changes with everything about the node
  // The owner's permissions: read (list a directory, open a file), write,
  // and search (look a name up in a directory).
  bool OwnerCanRead = true, OwnerCanWrite = true, OwnerCanSearch = true;
  bool HasStoredAttributes = false;
  uint32_t StoredAttributes = 0;
  // The short name its volume stores, as a drive-letter host's listings give
  // it ("" for none).
  std::string ShortName;
  // A read of the file fails with this error number (0: reads succeed).
  int ReadError = 0;
  std::unique_ptr<DirectoryPart> Directory;  // a directory's, and only a directory's
};

// One file system: its device number, the figures statvfs would give, its
// label and its root.
struct FileSystem {
  uint64_t Device = 0;
  uint64_t Blocks = 1 << 20, AvailableBlocks = 1 << 19, FragmentBytes = 4096, SectorBytes = 512;
  uint64_t ClusterBytes = 0;  // the unit of allocation where it is larger than the fragment
  std::string Label;
  // Its files are kernel state (proc, sysfs): never opened for reading.
  bool KernelState = false;
  NodeRef Root;
};

// The terminal of the process: what was written to standard output and
// error, the keys that wait to be read, the flags the signal handlers of a
// real host would set, and a clock.
struct Terminal {
  std::mutex Lock;  // over Output, Error and Keys
  // What ExamineConsole reports: plain output unless a test makes it a screen.
  bool TakesScreen = false, TakesColour = true;
  uint8_t StartAttribute = 0x07;  // the colours text starts in
  host::TerminalSize Size{80, 25};
  // The text written (as the UTF-8 of its glyphs, each line end a "\n"), and
  // what went to standard error.
  std::string Output, Error;
  int WriteFailure = 0;  // writes fail with this error number (0: they succeed)
  int ReaderGoneError = -1;  // the write error that means the output's reader is gone
  bool HandlersInstalled = false, TerminalHandlers = false;
  std::atomic<bool> Break{false}, SizeChanged{false}, RepaintNeeded{false};
  // Ctrl-C at the console's check for a break after so many checks (-1:
  // never), so that a test breaks a run at a point of its choosing.
  std::atomic<int64_t> BreakAfterChecks{-1};
  // The screen as drawn: taken (and in colour or not), its cells (row, then
  // column, from 0), the cursor, how many times it was cleared and how many
  // cells were drawn (a paint draws only the cells that changed).
  bool ScreenTaken = false, Colour = false, CursorHidden = false;
  host::ConsoleCell Cells[25][80];
  int CursorColumn = 0, CursorRow = 0;  // 0: never placed
  int Clears = 0;
  int64_t CellsDrawn = 0;
  int GivenBack = 0;  // how many times the terminal was given back
  bool KeyboardPresent = true, KeyboardOpen = false;
  // Each element a key, taken one by one; once they are all taken, the
  // keyboard has ended.
  std::deque<unsigned char> Keys;
  // What was gathered since the last flush.
  std::string PendingText;
  // MonotonicNs: the clock's reading, and how far each reading moves it on.
  std::atomic<int64_t> ClockNs{1'000'000'000};
  std::atomic<int64_t> ClockStepNs{0};
  int EndedWith = -1;  // the code EndProcess was given, -1 before
};

// A worker thread the machine started, joined when it is destroyed.
struct Worker {
  std::thread Thread;
  std::atomic<bool> Finished{false};
};

struct Machine {
  // An empty root file system mounted at "/", which is also the working
  // directory. `generation` keeps inode numbers apart from those of earlier
  // machines, so that nothing cached by identity survives into another one.
  explicit Machine(uint64_t generation = 0);
  // Joins the worker threads, which must have been told to stop (the
  // read-ahead's StopReadAhead) if any still run.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The file systems, their trees and the mount table. Every host call and
  // every procedure of machine.h takes this lock, shared where it only reads.
  std::shared_mutex TreeLock;
  std::vector<std::unique_ptr<FileSystem>> FileSystems;  // the first is the root's
  std::vector<host::Mount> Mounts;                      // the mount table, in mount order
  NodeRef Working;                                      // the working directory
  int64_t ClockNs = 0;  // the time stamped on what changes: a nanosecond later each time
  uint64_t NextInode = 2;
  uint64_t NextDevice = 0x0801;

  // The process: read by the program's thread only.
  std::vector<std::string> Environment;  // "NAME=value"
  // The machine acts as a host with drive letters of its own (as Windows
  // is) when this names any: each letter's root is the directory of the tree
  // at the path given; host paths are then written "X:\DIR\NAME", text the
  // user types is always DOS text, and the mount table gives no letters.
  std::map<char, std::string> DriveLetters;
  // The current directory of each drive but the working directory's, as a
  // drive-letter host keeps them ("X:\DIR"): by letter.
  std::map<char, std::string> DriveDirectories;
  // The command line as a host that keeps its own gives it, in place of
  // main's arguments.
  bool HasCommandLine = false;
  std::vector<std::string> CommandLine;
  // Names are matched without regard to case (as Windows matches them).
  bool CaseBlindEnvironment = false;
  bool ZoneKnown = true;
  int64_t ZoneOffsetSeconds = 0;  // local time minus UTC, at every instant
  unsigned Cores = 4;
  int64_t ConfiguredWorkers = -1;
  unsigned WorkersThatFit = std::numeric_limits<unsigned>::max();
  bool RefuseWorkers = false;  // StartWorker fails
  // StartWorker fails while so many workers run.
  unsigned WorkerLimit = std::numeric_limits<unsigned>::max();
  // Scans and files open at once; a scan or file past it is not opened.
  size_t OpenFileLimit = 1024;
  // The scans and files open now. Each holds the count it was counted in,
  // so that one closed after its machine has gone counts nowhere else.
  std::shared_ptr<std::atomic<int64_t>> OpenHandles = std::make_shared<std::atomic<int64_t>>(0);

  std::mutex WorkerLock;
  std::list<Worker> Workers;
  std::atomic<int> WorkersStarted{0};
  std::mutex WakeLock;
  std::condition_variable Wake;

  Terminal Console;
};

// Makes `machine` the one the host calls act on (null: none). A machine is
// uninstalled only once it has joined its workers (it is destroyed first):
// a worker's last host call may still be on its way out.
void Install(Machine* machine);
// The installed machine; ends the process with a message when there is none.
Machine& Installed();

}  // namespace fake
