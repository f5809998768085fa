// The host's side of the DOS view: directories and their entries, files for
// reading, volumes and the process's surroundings. The DOS rules are written
// against these plain functions and records; a host implementation
// (platform/host/posix, or the tests' machine in memory in platform/host/fake)
// implements them, and only platform/host/posix names the operating system's
// calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class EntryType : uint8_t { Regular, Directory, Link, Special };  // special: devices, FIFOs, sockets

// An entry's identity: the volume it is on and its number there, as wide as
// 128 bits (a POSIX inode number fills the low half; ReFS needs both).
struct FileId {
  uint64_t Device = 0, Inode = 0;
  uint64_t InodeHigh = 0;
  bool operator==(const FileId&) const = default;
};

// What the host knows of an entry, links not followed.
struct Facts {
  EntryType Type = EntryType::Special;
  bool OwnerCanWrite = false;
  bool MountRoot = false;        // a directory on which another file system is mounted
  bool LinkToDirectory = false;  // a link whose target is a directory
  bool HiddenByName = false;     // the host hides it by its name (a dot name on Unix)
  int64_t Size = 0;
  int64_t ModifyTime = 0;  // seconds since the epoch
  FileId Identity;
  // The attribute word the file keeps for Windows and DOS programs
  // (user.DOSATTRIB, the NTFS attribute word, the FAT attribute byte), in the
  // host's own form: StoredAttributeBits tells what it means.
  bool HasStoredAttributes = false;
  uint32_t StoredAttributes = 0;
  // The short (8.3) name the volume stores for the entry, as the host writes
  // names; "" where it stores none (or the long name already is one).
  std::string ShortName;
};

// The DOS attribute bits (read-only 01h, hidden 02h, system 04h, archive
// 20h) that a stored attribute word means on this host; the type's bits
// (10h, 40h) never come from it.
uint8_t StoredAttributeBits(uint32_t word);

// An open host directory. The host may close it to stay within the open-file
// limit; it then reopens it through its parent when it is used again, and
// gives it up when that is no longer the same directory.
struct Dir;
using DirRef = std::shared_ptr<Dir>;

// From `bounded` true until it is called with false, what is looked up is
// for a file the program can do without (the information file): where it
// lies in a file system that may stop answering and that the run does not
// use otherwise, each lookup, listing and opening is given up after a bound,
// and fails then, rather than waiting for ever. Called on the program's
// thread only.
void LookUpWithBound(bool bounded);

// The directory at a host path, through links; null when it cannot be opened.
DirRef OpenDirectory(const std::string& hostPath);
// The directory `name` of `parent`. Without `follow` a link is refused and
// the directory must still be `expected`.
DirRef OpenChild(const DirRef& parent, const char* name, bool follow, const FileId& expected);
// The parent (".." on the host) of a directory opened by path.
DirRef OpenParent(const DirRef& dir);
FileId IdentityOf(const Dir& dir);
// The directory's modification time, seen when it was opened.
int64_t ModifyTimeOf(const Dir& dir);
// The same in nanoseconds: a directory whose entries changed has another.
int64_t ChangeStampOf(const Dir& dir);
// The modification time of the directory's parent; 0 when it cannot be read.
int64_t ParentModifyTimeOf(Dir& dir);
// Whether the directory, when it was opened, held no directory (as far as its
// host tells) and lies on a store answered from this machine: its entries are
// then a few quick calls, which the walk's own thread makes sooner than a
// worker could start. False where that is not known.
bool IsQuickLeaf(const Dir& dir);

// Takes the names of a directory one by one, in the host's order.
class NameSink {
 public:
  // False stops the reading, which then fails.
  virtual bool Add(const char* name, size_t length) = 0;
  // A name with the short name its volume stores for it, for a host whose
  // listings carry them.
  virtual bool AddWithShortName(const char* name, size_t length, std::string_view shortName) {
    (void)shortName;
    return Add(name, length);
  }

 protected:
  ~NameSink() = default;
};
// Gives the names of a directory but "." and ".." to `sink`; false when the
// directory cannot be read.
bool ReadNames(Dir& dir, NameSink& sink);
// The facts of the entry `name` (NUL-terminated); false when it is gone.
bool StatEntry(Dir& dir, const char* name, Facts& facts);
// The text of the link `name`; false when it is no link.
bool ReadLink(Dir& dir, const char* name, std::string& target);

// A directory opened for reading ahead of a walk, on any thread: a
// descriptor of its own, outside the directories above, and what it was when
// opened.
struct Scan {
  intptr_t Handle = -1;
  FileId Identity;
  int64_t ModifyTime = 0;
  int64_t ChangeStamp = 0;  // as ChangeStampOf
  int64_t StatusStamp = 0;  // changes with its entries, its permissions and its owner
  uint64_t MountId = 0;     // the host's identity of the mount it lies on, 0 where it has none
  uint64_t Serial = 0;      // the host's own number for this opening of a directory, never given twice
};
// Gives scans up to `wanted` descriptors of the open-file budget (at most
// half of it), in place of what they had; the count given.
size_t ReserveScanDescriptors(size_t wanted);
// Makes what telling an entry's facts needs ready to be used by many threads
// at once (on POSIX also the heap: one for all threads under a limit of
// address space); called before any scan and before the workers start.
void PrepareForScans();
// A scan of a directory open above: false when it is no longer that one.
bool OpenScanOf(Dir& dir, Scan& scan);
// A scan of the directory `name` of `parent`, links never followed.
bool OpenScanChild(const Scan& parent, const char* name, Scan& scan);
bool ReadScanNames(const Scan& scan, NameSink& sink);
bool StatScanEntry(const Scan& scan, const char* name, Facts& facts);
// Whether `name` in `parent` is still the directory `child`, unchanged since
// it was opened.
bool ScanChildUnchanged(const Scan& parent, const char* name, const Scan& child);
void CloseScan(Scan& scan);
// The directory of a scan as a directory above, holding no descriptor: it is
// opened through `parent` when it is used, and must then be the same.
DirRef DirOfScan(const DirRef& parent, const char* name, const Scan& scan);

// A file opened for reading.
struct File {
  intptr_t Handle = -1;
};
// Opens the entry `name` of `dir` for reading, without ever blocking; true
// only when it is a regular file that stores data (not one of proc, sysfs and
// the like, whose files are kernel state).
bool OpenFile(Dir& dir, const char* name, File& file);
// Up to `size` bytes: their count, 0 at the end, or -1 with `error` set.
int64_t ReadFile(File& file, void* buffer, size_t size, int& error);
void CloseFile(File& file);

// The figures of the file system whose root is a host directory.
struct Volume {
  bool Ready = false;
  uint64_t Blocks = 0, AvailableBlocks = 0, FragmentBytes = 0;
  uint64_t SectorBytes = 512;  // the device's logical sector, 512 where unknown
  // The unit the file system allocates in, where it is larger than the
  // fragment it reports (ext4 with bigalloc); 0 where it is the fragment.
  uint64_t ClusterBytes = 0;
};
Volume ReadVolume(const std::string& root);

// One mounted file system, as the host's mount table gives it.
struct Mount {
  std::string MountPoint;  // absolute host path
  std::string Type;        // the file system type: "ext4", "tmpfs", "fuseblk"
  std::string Source;      // the device, image or name it was mounted from
  uint64_t Device = 0;     // the device number its files carry; 0 when unknown
  bool OnDirectory = true;  // mounted on a directory, not on a file
  // It holds files of the user's: not one of the kernel's own file systems
  // (proc, sysfs, cgroup and the like), nor mounted below one of them, nor
  // hidden under a later mount on its parent (no path reaches it).
  bool HoldsFiles = true;
};
// The mount table in the order the file systems were mounted (several on one
// path in the order they were stacked), as it was when first asked for;
// empty when it cannot be read.
const std::vector<Mount>& MountTable();
// The label of a mounted file system as the host writes it; "" when none is
// found.
std::string ReadVolumeLabel(const Mount& mount);

// One of the host's drives: its letter and the file system at its root.
struct Drive {
  char Letter = 0;  // 'A' to 'Z'; 0 for a file system that has no letter of its own
  Mount Root;       // Root.MountPoint is the host directory that is the drive's root
};
// The host's drives as they are when first asked for: each letter at most
// once, and the file systems that hold files but have no letter (Letter 0),
// in the host's order. A host whose drives are its own letters has none of
// the latter.
std::vector<Drive> ReadDrives();
// The letter that a file system without one takes when the run needs it,
// given which letters ('A' + i) the run needs already; 0 when none can be
// given. Its drive before becomes a file system without a letter.
char LetterForNeededDrive(const bool (&needed)[26]);

// Host paths as the host writes them. Whether text the user typed (an
// argument, the value of TAV) is a host path rather than DOS text: on Unix
// one that contains a "/"; a host whose own paths are DOS paths says no.
bool IsHostPath(std::string_view text);
// The character that makes typed text a host path, for the user to be told
// ("/" on Unix); 0 where typed text is always DOS text.
char HostPathMark();
// A host path in its parts: where an absolute one starts (the root it is
// taken from: "/" on Unix, "" for a relative path), its components between
// separators (empty ones included) and whether a separator ends it. With
// `typed`, the path as a user types it (on Unix a "\" separates there too).
struct PathParts {
  std::string Start;
  std::vector<std::string> Components;
  bool Trailing = false;
};
PathParts SplitHostPath(std::string_view path, bool typed);
// The separator of the components of a host path as the host writes them,
// the one a user types first (0 where the user types no host paths); a
// directory joined with a name; and the part of a path below a directory,
// component-wise (false where it is not below it).
char PathSeparator();
std::string JoinPath(std::string_view directory, std::string_view name);
bool PathBelow(std::string_view path, std::string_view directory, std::string& below);
// The working directory, opened where it is (whatever became of its path).
DirRef OpenWorkingDirectory();
// The absolute host path of the working directory, of any length; "" when it
// is unknown (it was removed, or an ancestor cannot be read).
std::string WorkingDirectory();
// The current directory the host keeps for a drive that is not the working
// directory's (Windows keeps one a letter, in its "=X:" environment entry),
// as an absolute host path on that drive; "" where it keeps none: the
// drive's root is its current directory then.
std::string DriveDirectory(char letter);
// The arguments the program was started with, the program's own name left
// out, each in its host form: the text the host writes names in, which a
// typed name is compared with. `argc` and `argv` are main's; a host that
// keeps the command line in another form takes it from there.
std::vector<std::string> CommandArguments(int argc, char** argv);
// The environment's entries "NAME=value", in the host's order (only the
// host's variables: a host that keeps other entries there leaves them out).
std::vector<std::string_view> Environment();
// Whether two names are one variable's by the host's rule (on Unix only
// when they are the same bytes).
bool SameEnvironmentName(std::string_view a, std::string_view b);
// Runs `body` on a thread whose stack is reserved large and committed only as
// it is used, so that memory rather than the stack limit decides how deep a
// recursion can go; the calling thread waits for it, taking no signals, so
// that they reach the body. Without such a thread the body runs on the
// calling one, its stack limit raised as far as the hard limit allows.
void RunOnLargeStack(void (*body)());
// Local time minus UTC, in seconds, at an instant; false when unknown.
bool ZoneOffset(int64_t seconds, int64_t& offset);

}  // namespace host
