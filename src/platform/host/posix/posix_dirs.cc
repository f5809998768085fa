// Host directories and files on POSIX: descriptors, getdents64 and statx.
//
// Directories are opened relative to their parent's descriptor, so no path is
// ever limited by PATH_MAX. A walk deeper than the open-file limit closes the
// descriptors used longest ago and reopens them, checking device and inode;
// under a tiny limit an entry is opened through its whole path when its parent
// has to give up its own descriptor.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/files.h"
#include "platform/host/posix/mount_points.h"
#include "platform/host/posix/stored.h"

namespace host {

inline FileId IdentityOfStatx(const struct statx& st) {
  return {uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino};
}

// What the directory table and the scans share, read through a descriptor on
// any thread. The facts of `name` in the directory `fd` whose identity is
// `directory`, on the mount `mount` (0 where unknown), opened as the scan
// `serial` (0 for none): another mount's root is told by its mount identity,
// with the attributes the kernel holds, so that nothing is asked of the file
// system mounted there. And the names of the directory `fd` from its
// descriptor's position on.
bool StatEntryAt(int fd, const FileId& directory, uint64_t mount, uint64_t serial, const char* name, Facts& facts);
bool ReadNamesAt(int fd, NameSink& sink);

struct Dir {
  DirRef Parent;
  std::string Name;    // the name in Parent, or the whole host path without one
  bool Follow = true;  // how it is reopened: through links or never
  int Fd = -1;
  FileId Identity;
  uint64_t MountId = 0;  // the mount it was opened on, 0 where the kernel tells none
  int64_t ModifyTime = 0;
  int64_t ChangeStamp = 0;
  bool NamesRead = false;  // the descriptor's position is past the names
  bool Leaf = false;       // its link count told no subdirectory when opened
  uint64_t LastUse = 0;
  ~Dir();
};

namespace {

// The open directory descriptors of the process, kept within the open-file
// limit together.
struct DescriptorTable {
  std::vector<Dir*> Open;
  uint64_t Clock = 0;
  size_t Budget = 0;  // 0 until the limits are raised
  size_t ScanShare = 0;  // of the budget, given to scans
};

DescriptorTable Descriptors;

// Raises the open-file limit to the hard one, where it is lower.
void RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// How many descriptors the process holds: one listing of /proc/self/fd
// (whose own descriptor is among them), else a probe of each below `bound`.
size_t HeldDescriptors(size_t bound) {
  if (DIR* fds = opendir("/proc/self/fd")) {
    size_t held = 0;
    while (const struct dirent* entry = readdir(fds))
      if (entry->d_name[0] != '.') ++held;
    closedir(fds);
    if (held > 0) return held - 1;
  }
  size_t held = 0;
  for (int fd = 0; fd < int(bound); ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++held;
  return held;
}

// The directories the table may keep open: the open-file limit less the
// descriptors the process already holds (the standard streams, any it
// inherited) and a share kept spare for a file, the keyboard and the host's
// own reads. At least one: with the parent's descriptor given up, a
// directory can still be opened through its whole path.
size_t BudgetWithinOpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
  const rlim_t usable = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536 ? 65536 : limit.rlim_cur;
  const size_t held = HeldDescriptors(size_t(std::min<rlim_t>(usable, 1024)));
  const size_t available = usable > held ? size_t(usable - held) : 0;
  const size_t spare = std::clamp<size_t>(available / 4, 1, 64);
  return available > spare ? available - spare : 1;
}

size_t WholeBudget() {
  if (Descriptors.Budget == 0) {
    RaiseOpenFileLimit();
    Descriptors.Budget = BudgetWithinOpenFileLimit();
  }
  return Descriptors.Budget;
}

size_t DescriptorBudget() { return WholeBudget() - Descriptors.ScanShare; }

void Forget(Dir* dir) {
  std::vector<Dir*>& open = Descriptors.Open;
  const auto it = std::find(open.begin(), open.end(), dir);
  if (it != open.end()) {
    *it = open.back();
    open.pop_back();
  }
}

void GiveUpDescriptor(Dir& dir) {
  close(dir.Fd);
  dir.Fd = -1;
  Forget(&dir);
}

// Closes the quarter of the open directories used longest ago, so that a
// walk far deeper than the limit pays for this once in many levels; false
// when there is none but `keep`.
bool CloseLongestUnused(const Dir* keep) {
  std::vector<Dir*> candidates;
  for (Dir* d : Descriptors.Open)
    if (d != keep) candidates.push_back(d);
  if (candidates.empty()) return false;
  const size_t count = candidates.size() / 4 + 1;
  std::nth_element(candidates.begin(), candidates.begin() + (count - 1), candidates.end(),
                   [](const Dir* a, const Dir* b) { return a->LastUse < b->LastUse; });
  for (size_t i = 0; i < count; ++i) {
    close(candidates[i]->Fd);
    candidates[i]->Fd = -1;
  }
  std::erase_if(Descriptors.Open, [](const Dir* d) { return d->Fd < 0; });
  return true;
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The host path of a directory, from the path it was first opened by.
std::string HostPathOf(const Dir& dir) {
  std::vector<const Dir*> chain;
  for (const Dir* d = &dir; d; d = d->Parent.get()) chain.push_back(d);
  std::string path = chain.back()->Name;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (path.empty() || path.back() != '/') path += '/';
    path += (*it)->Name;
  }
  return path;
}

int DescriptorOf(Dir& dir);

// Opens without touching the access time where the host allows it (the
// file's owner, or a process that may act for any owner), so that looking at
// a tree leaves its access times as they were; elsewhere as it is.
int OpenLeavingAccessTime(int dirFd, const char* name, int flags) {
  const int fd = openat(dirFd, name, flags | O_NOATIME);
  return fd >= 0 || errno != EPERM ? fd : openat(dirFd, name, flags);
}

// Opens `name` in `parent` (without one, the host path `name`), within the
// budget: the directories used longest ago give up their descriptors first,
// and when only the parent is left to give one up, it does and the entry is
// opened through its whole path. Opening a file makes room as opening a
// directory does. -1 with errno set when it cannot be opened.
int OpenWithinBudget(Dir* parent, const char* name, int flags) {
  while (Descriptors.Open.size() >= DescriptorBudget() && CloseLongestUnused(parent)) {
  }
  for (;;) {
    const int dirFd = parent ? DescriptorOf(*parent) : AT_FDCWD;
    if (parent && dirFd < 0) break;
    const int fd = OpenLeavingAccessTime(dirFd, name, flags);
    if (fd >= 0 || !OutOfDescriptors(errno)) return fd;
    if (!CloseLongestUnused(parent)) break;
  }
  if (!parent || !OutOfDescriptors(errno)) return -1;
  std::string path = HostPathOf(*parent);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (parent->Fd >= 0) GiveUpDescriptor(*parent);
  return OpenLeavingAccessTime(AT_FDCWD, path.c_str(), flags);
}

int DirectoryFlags(bool follow) { return O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW); }

// A directory that may be searched but not read is still a place to look up
// names typed exactly: it is opened as a path.
int OpenDirectory(Dir* parent, const char* name, bool follow) {
  const int fd = OpenWithinBudget(parent, name, DirectoryFlags(follow));
  return fd >= 0 || errno != EACCES ? fd : OpenWithinBudget(parent, name, DirectoryFlags(follow) | O_PATH);
}

FileId IdentityOfStat(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

int64_t Nanoseconds(const struct statx_timestamp& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// What an open directory is, and the mount it lies on.
bool StatOpenDirectory(int fd, struct statx& st) {
  return statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_NLINK | STATX_MTIME | STATX_CTIME | STATX_MNT_ID, &st) == 0;
}

uint64_t MountIdOf(const struct statx& st) { return (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0; }

// Takes a directory just opened into the table. Its parent, kept open for the
// opening, may have taken it past the budget: the spare share must stay spare.
void Adopt(Dir& dir, int fd) {
  dir.Fd = fd;
  dir.LastUse = ++Descriptors.Clock;
  Descriptors.Open.push_back(&dir);
  while (Descriptors.Open.size() > DescriptorBudget() && CloseLongestUnused(&dir)) {
  }
}

// Lookups for a file the program can do without (LookUpWithBound).
bool Bounded = false;

// What is about to be done in `dir`, tried first with a bound where that is
// asked for and its file system may stop answering.
bool AnswersInTime(Dir& dir, const char* name, Trial trial) {
  return !Bounded || DirectoryAnswersInTime(DescriptorOf(dir), dir.MountId, name, trial);
}

// A directory just opened as `fd`: null when it cannot be told what it is.
// The run uses the mount it lies on: what is asked of that mount is waited for.
DirRef MakeHostDir(int fd, DirRef parent, std::string name, bool follow) {
  struct statx st {};
  if (!StatOpenDirectory(fd, st)) {
    close(fd);
    return nullptr;
  }
  auto dir = std::make_shared<Dir>();
  dir->Parent = std::move(parent);
  dir->Name = std::move(name);
  dir->Follow = follow;
  dir->Identity = IdentityOfStatx(st);
  dir->MountId = MountIdOf(st);
  dir->ModifyTime = st.stx_mtime.tv_sec;
  dir->ChangeStamp = Nanoseconds(st.stx_mtime);
  // A directory's entry in its parent and its own "." make two links, each
  // subdirectory's ".." one more, on the file systems that count them (ext4,
  // xfs, tmpfs); others tell 1 (btrfs, many FUSE servers), never 2.
  dir->Leaf = (st.stx_mask & STATX_NLINK) && st.stx_nlink == 2;
  if (!Bounded) NoteMountInUse(dir->MountId);
  Adopt(*dir, fd);
  return dir;
}

// The directory's descriptor, reopened if it had to be closed; -1 if gone.
int DescriptorOf(Dir& dir) {
  dir.LastUse = ++Descriptors.Clock;
  if (dir.Fd >= 0) return dir.Fd;
  const int fd = OpenDirectory(dir.Parent.get(), dir.Name.c_str(), !dir.Parent || dir.Follow);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(IdentityOfStat(st) == dir.Identity)) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  dir.NamesRead = false;
  Adopt(dir, fd);
  return fd;
}

// Whether an open file lives on a file system of the kernel's own state
// (proc, sysfs and their kind), whose "regular" files are no stored files:
// reading one may change something (/proc/kmsg consumes the kernel's log) or
// yield far more than its size (/proc/self/pagemap).
bool HoldsKernelState(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (uint32_t(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
      return true;
    default:
      return false;
  }
}

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

EntryType TypeOf(uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return EntryType::Regular;
    case S_IFDIR: return EntryType::Directory;
    case S_IFLNK: return EntryType::Link;
    default: return EntryType::Special;
  }
}

}  // namespace

Dir::~Dir() {
  if (Fd >= 0) {
    close(Fd);
    Forget(this);
  }
}

// The mount table is read before a directory is held: under a limit that
// leaves one descriptor free it could not be read after, and without it no
// mount is known to answer.
DirRef OpenDirectory(const std::string& hostPath) {
  MountTable();
  if (Bounded && !WayAnswersInTime(AT_FDCWD, hostPath.c_str())) return nullptr;
  const int fd = OpenDirectory(nullptr, hostPath.c_str(), true);
  return fd < 0 ? nullptr : MakeHostDir(fd, nullptr, hostPath, true);
}

void LookUpWithBound(bool bounded) { Bounded = bounded; }

DirRef OpenChild(const DirRef& parent, const char* name, bool follow, const FileId& expected) {
  if (Bounded && !WayAnswersInTime(DescriptorOf(*parent), name)) return nullptr;
  const int fd = OpenDirectory(parent.get(), name, follow);
  if (fd < 0) return nullptr;
  DirRef dir = MakeHostDir(fd, parent, name, follow);
  // A name typed where its directory cannot be listed has no facts to
  // compare.
  if (dir && !follow && !(expected == FileId{}) && !(dir->Identity == expected)) return nullptr;
  return dir;
}

DirRef OpenParent(const DirRef& dir) {
  if (dir->Parent) return dir->Parent;
  const int parentFd = OpenDirectory(dir.get(), "..", true);
  return parentFd < 0 ? nullptr : MakeHostDir(parentFd, nullptr, dir->Name + "/..", true);
}

FileId IdentityOf(const Dir& dir) { return dir.Identity; }

int64_t ModifyTimeOf(const Dir& dir) { return dir.ModifyTime; }

int64_t ChangeStampOf(const Dir& dir) { return dir.ChangeStamp; }

bool IsQuickLeaf(const Dir& dir) { return dir.Leaf && !MayStopAnswering(dir.MountId); }

int64_t ParentModifyTimeOf(Dir& dir) {
  if (dir.Parent) return dir.Parent->ModifyTime;
  struct stat st {};
  const int fd = DescriptorOf(dir);
  return fd >= 0 && fstatat(fd, "..", &st, 0) == 0 ? int64_t(st.st_mtime) : 0;
}

bool ReadNames(Dir& dir, NameSink& sink) {
  const int fd = DescriptorOf(dir);
  if (fd < 0 || !AnswersInTime(dir, "", Trial::List)) return false;
  // A directory read before (its parent, reached again) starts over.
  if (dir.NamesRead && lseek(fd, 0, SEEK_SET) != 0) return false;
  dir.NamesRead = true;
  return ReadNamesAt(fd, sink);
}

// Unix hides a name that begins with a dot, and Samba shows it hidden.
bool IsHiddenName(const char* name) { return name[0] == '.'; }

namespace {

// The entry `name` of the directory `fd`, told through `entryFd` and
// `entryName` (the directory and the name, or the entry held as a path and "").
bool StatEntryThrough(int fd, const FileId& directory, uint64_t mount, uint64_t serial, const char* name,
                      int entryFd, const char* entryName, Facts& facts) {
  // The cached attributes, without asking the file system again (for FUSE,
  // NFS and the like): a lookup has just brought them, and another mount's
  // root, whose file system may not answer, is asked nothing at all.
  struct statx st {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | (*entryName ? 0 : AT_EMPTY_PATH);
  if (statx(entryFd, entryName, flags,
            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_MNT_ID, &st) != 0)
    return false;
  facts = Facts{};
  facts.HiddenByName = IsHiddenName(name);
  facts.Type = TypeOf(st.stx_mode);
  const uint64_t entryMount = MountIdOf(st);
  if (facts.Type == EntryType::Directory && mount != 0 && entryMount != 0 && entryMount != mount) {
    // Another mount's root: another drive, or a bind mount of this one. Its
    // attributes are what the kernel holds, which for a FUSE root never yet
    // asked are a placeholder: its identity, time and store stay unknown.
    // (A file mounted over a file is that file, with its own attributes.)
    facts.MountRoot = true;
    facts.OwnerCanWrite = true;
    return true;
  }
  facts.OwnerCanWrite = (st.stx_mode & S_IWUSR) != 0;
  facts.Size = int64_t(st.stx_size);
  facts.ModifyTime = st.stx_mtime.tv_sec;
  facts.Identity = IdentityOfStatx(st);
  if (facts.Type == EntryType::Directory) {
    // Another file system's root where the mounts' identities are unknown,
    // or a btrfs subvolume.
    facts.MountRoot = facts.Identity.Device != directory.Device;
#ifdef STATX_ATTR_MOUNT_ROOT
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT))
      facts.MountRoot = true;
#endif
  } else if (facts.Type == EntryType::Link) {
    facts.LinkToDirectory = LinkLeadsToDirectory(fd, name);
  }
  ReadStoredAttributes({entryFd, serial, entryName}, facts);
  return true;
}

}  // namespace

bool StatEntryAt(int fd, const FileId& directory, uint64_t mount, uint64_t serial, const char* name, Facts& facts) {
  if (fd < 0) return false;
  // A FUSE server may keep a name for no time at all, and then the statx and
  // the read of the stored attributes would each cost a lookup: the entry is
  // looked up once, held as a path (which opens nothing on the server and
  // mounts nothing), and asked through that, as many round trips as a stat.
  if (AnswersEachLookup(mount)) {
    const int held = openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held >= 0) {
      const bool told = StatEntryThrough(fd, directory, mount, serial, name, held, "", facts);
      close(held);
      return told;
    }
  }
  return StatEntryThrough(fd, directory, mount, serial, name, fd, name, facts);
}

bool ReadNamesAt(int fd, NameSink& sink) {
  // On the heap: a listing may come before the program is on its large
  // stack, and a small stack limit must not end it.
  constexpr size_t BufferBytes = 64 * 1024;
  const std::unique_ptr<char[]> held(new char[BufferBytes]);
  char* const buffer = held.get();
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, BufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      // A FUSE server may give an entry without a name: no entry at all.
      if (d->d_name[0] == '\0' || IsDotOrDotDot(d->d_name)) continue;
      if (!sink.Add(d->d_name, std::strlen(d->d_name))) return false;
    }
  }
}

bool StatEntry(Dir& dir, const char* name, Facts& facts) {
  if (!AnswersInTime(dir, name, Trial::LookUp)) return false;
  return StatEntryAt(DescriptorOf(dir), dir.Identity, dir.MountId, 0, name, facts);
}

bool OpenFile(Dir& dir, const char* name, File& file) {
  if (!AnswersInTime(dir, name, Trial::Read)) return false;
  // O_NONBLOCK: a FIFO of that name must not hang the open.
  const int fd = OpenWithinBudget(&dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || HoldsKernelState(fd)) {
    close(fd);
    return false;
  }
  file.Handle = fd;
  return true;
}

int64_t ReadFile(File& file, void* buffer, size_t size, int& error) {
  for (;;) {
    const ssize_t n = read(int(file.Handle), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

void CloseFile(File& file) {
  if (file.Handle >= 0) close(int(file.Handle));
  file.Handle = -1;
}

bool ReadLink(Dir& dir, const char* name, std::string& target) {
  const int fd = DescriptorOf(dir);
  if (fd < 0) return false;
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(fd, name, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (size_t(n) < buffer.size()) {
      buffer.resize(size_t(n));
      target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

DirRef OpenWorkingDirectory() {
  MountTable();
  const int fd = OpenDirectory(nullptr, ".", true);
  return fd < 0 ? nullptr : MakeHostDir(fd, nullptr, ".", true);
}

// Scans: directories read ahead of a walk by worker threads. Their
// descriptors are their own, counted against a share of the budget that the
// table above gives up, and nothing in them touches the table.

// The mount table, read with the stores' kinds, is what the mount
// identities of entries are told against. Under a limit of address space the
// threads share one heap: arenas of their own would each reserve tens of
// megabytes of it.
void PrepareForScans() {
  LearnStoreKinds();
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

size_t ReserveScanDescriptors(size_t wanted) {
  Descriptors.ScanShare = std::min(wanted, WholeBudget() / 2);
  return Descriptors.ScanShare;
}

namespace {

// Numbers for the openings of scans, on any thread: what a thread knows of a
// directory it read before is known by the opening, since two directories
// of a file system may tell the same identity (9p, virtiofs, FUSE servers
// that pass inode numbers through from several devices).
std::atomic<uint64_t> ScanSerials{0};

bool FinishScan(int fd, Scan& scan) {
  struct statx st {};
  if (!StatOpenDirectory(fd, st) || !S_ISDIR(st.stx_mode)) {
    close(fd);
    return false;
  }
  scan.Handle = fd;
  scan.Identity = IdentityOfStatx(st);
  scan.MountId = MountIdOf(st);
  scan.ModifyTime = st.stx_mtime.tv_sec;
  scan.ChangeStamp = Nanoseconds(st.stx_mtime);
  scan.StatusStamp = Nanoseconds(st.stx_ctime);
  scan.Serial = ScanSerials.fetch_add(1, std::memory_order_relaxed) + 1;
  return true;
}

}  // namespace

bool OpenScanOf(Dir& dir, Scan& scan) {
  const int dirFd = DescriptorOf(dir);
  if (dirFd < 0) return false;
  const int fd = OpenLeavingAccessTime(dirFd, ".", DirectoryFlags(false));
  if (fd < 0 || !FinishScan(fd, scan)) return false;
  if (scan.Identity == dir.Identity) return true;
  CloseScan(scan);
  return false;
}

bool OpenScanChild(const Scan& parent, const char* name, Scan& scan) {
  const int fd = OpenLeavingAccessTime(int(parent.Handle), name, DirectoryFlags(false));
  return fd >= 0 && FinishScan(fd, scan);
}

bool ReadScanNames(const Scan& scan, NameSink& sink) { return ReadNamesAt(int(scan.Handle), sink); }

bool StatScanEntry(const Scan& scan, const char* name, Facts& facts) {
  return StatEntryAt(int(scan.Handle), scan.Identity, scan.MountId, scan.Serial, name, facts);
}

bool ScanChildUnchanged(const Scan& parent, const char* name, const Scan& child) {
  struct statx st {};
  if (statx(int(parent.Handle), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_CTIME,
            &st) != 0)
    return false;
  return (st.stx_mode & S_IFMT) == S_IFDIR && IdentityOfStatx(st) == child.Identity &&
         Nanoseconds(st.stx_ctime) == child.StatusStamp;
}

void CloseScan(Scan& scan) {
  if (scan.Handle >= 0) close(int(scan.Handle));
  scan.Handle = -1;
}

DirRef DirOfScan(const DirRef& parent, const char* name, const Scan& scan) {
  auto dir = std::make_shared<Dir>();
  dir->Parent = parent;
  dir->Name = name;
  dir->Follow = false;
  dir->Identity = scan.Identity;
  dir->MountId = scan.MountId;
  dir->ModifyTime = scan.ModifyTime;
  dir->ChangeStamp = scan.ChangeStamp;
  return dir;
}

}  // namespace host
