// Host directories: reading, naming, stat and descriptors.
//
// Directories are opened relative to their parent's descriptor, so no path is
// ever limited by PATH_MAX. A walk deeper than the open-file limit closes the
// descriptors used longest ago and reopens them, checking device and inode.
#include "platform/host_dir.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/dos_names.h"

namespace {

// Opens directories, hands out their descriptors and turns their contents into DOS-named entries
// with attributes. OpenListings holds the listings whose Fd is open, as plain pointers that own
// nothing: Adopt adds one, CloseLongestUnused and the destructor take it out. A listing is opened,
// then read by ReadEntries, and its entries are looked at by StatEntry; both get the descriptor
// from ListingFd, which stamps the use from UseClock and reopens what was closed. None of this
// shared state is locked, so one thread at a time may use it.
std::vector<DirListing*> OpenListings;
uint64_t UseClock = 0;

// A walk of a very deep tree recurses once a level: let the stack grow as far
// as the system allows.
void RaiseStackLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t wanted = rlim_t(1) << 30;
  if (limit.rlim_cur < wanted) {
    // The hard limit caps the request: a soft limit of 8 MiB becomes 1 GiB under an unlimited hard
    // one, but 64 MiB where the hard limit is 64 MiB.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_STACK, &limit);
  }
}

// How many listings may hold a descriptor at once, worked out on the first open, so the stack
// limit is raised before a walk goes deep.
size_t DescriptorBudget() {
  static const size_t budget = [] {
    RaiseStackLimit();
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return size_t(256);
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      // Read back because the raise may have been refused; the budget must rest on the limit in
      // force.
      getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    // Leaves 64 descriptors to the rest of the process: a limit of 1024 gives 960. At 128 or less
    // the budget is a flat 32.
    return usable > 128 ? size_t(usable - 64) : size_t(32);
  }();
  return budget;
}

void Forget(DirListing* listing) {
  const auto it = std::find(OpenListings.begin(), OpenListings.end(), listing);
  if (it != OpenListings.end()) {
    *it = OpenListings.back();
    OpenListings.pop_back();
  }
}

// Closes the quarter of the open directories used longest ago, so that a
// walk far deeper than the limit pays for this once in many levels.
void CloseLongestUnused(const DirListing* keep) {
  // `keep` is the directory the caller is about to open from; closing it would take the descriptor
  // away before the openat.
  std::vector<DirListing*> open;
  for (DirListing* l : OpenListings)
    if (l != keep) open.push_back(l);
  if (open.empty()) return;
  // At least one goes and never more than there are: 100 candidates give 26, a single one gives 1.
  const size_t count = open.size() / 4 + 1;
  std::nth_element(open.begin(), open.begin() + (count - 1), open.end(),
                   [](const DirListing* a, const DirListing* b) { return a->LastUse < b->LastUse; });
  for (size_t i = 0; i < count; ++i) {
    close(open[i]->Fd);
    // Tells ListingFd to reopen, and the destructor not to close a number that may belong to
    // another file by then.
    open[i]->Fd = -1;
  }
  std::vector<DirListing*> kept;
  for (DirListing* l : OpenListings)
    if (l->Fd >= 0) kept.push_back(l);
  OpenListings.swap(kept);
}

// Takes ownership of `fd`. The listing must not hold one already, or it would stand in the list
// twice and the old descriptor would leak.
void Adopt(DirListing& listing, int fd) {
  listing.Fd = fd;
  listing.LastUse = ++UseClock;
  OpenListings.push_back(&listing);
}

int OpenDirectoryAt(int dirFd, const char* name, bool follow, const DirListing* keep) {
  while (OpenListings.size() >= DescriptorBudget()) CloseLongestUnused(keep);
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  int fd = openat(dirFd, name, flags);
  // Descriptors opened elsewhere can exhaust the limit below the budget: close some, try once
  // more, then let the caller see the failure.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !OpenListings.empty()) {
    CloseLongestUnused(keep);
    fd = openat(dirFd, name, flags);
  }
  return fd;
}

bool SameIdentity(int fd, uint64_t device, uint64_t inode) {
  struct stat st {};
  return fstat(fd, &st) == 0 && uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode;
}

uint8_t AttributesOf(int dirFd, std::string_view name, const struct statx& st, uint64_t parentDevice) {
  uint8_t attr = 0;
  const mode_t type = st.stx_mode & S_IFMT;
  const uint64_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
  if (type == S_IFDIR) {
    attr = DirectoryBit;
    // A different device gives away a mount; the statx attribute, where the kernel reports it,
    // also catches a bind mount within one file system.
    bool mountRoot = device != parentDevice;
#ifdef STATX_ATTR_MOUNT_ROOT
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT))
      mountRoot = true;
#endif
    if (mountRoot) attr |= LinkBit;
  } else if (type == S_IFREG) {
    attr = ArchiveBit;
  } else if (type == S_IFLNK) {
    attr = LinkBit;
    // This statx follows the link; if it fails, as for a dangling link, the entry stays a plain
    // link. `name` must end in a NUL here.
    struct statx target {};
    if (statx(dirFd, name.data(), AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0 &&
        (target.stx_mode & S_IFMT) == S_IFDIR)
      attr |= DirectoryBit;
  } else {
    attr = SystemBit;  // devices, FIFOs and sockets
  }
  // A link's own mode says nothing of its target, so it is left out. A regular `.profile` of mode
  // 0444 gets ArchiveBit, ReadOnlyBit and HiddenBit.
  if (type != S_IFLNK && !(st.stx_mode & S_IWUSR)) attr |= ReadOnlyBit;
  if (!name.empty() && name[0] == '.') attr |= HiddenBit;
  return attr;
}

}  // namespace

DirListing::~DirListing() {
  // A listing closed to save descriptors is already out of OpenListings; an open one must leave it
  // here, or a dangling pointer would remain.
  if (Fd >= 0) {
    close(Fd);
    Forget(this);
  }
}

Listing OpenHostDirectory(const std::string& hostPath, int depth) {
  auto listing = std::make_shared<DirListing>();
  const int fd = OpenDirectoryAt(AT_FDCWD, hostPath.c_str(), true, nullptr);
  if (fd < 0) return nullptr;
  struct stat st {};
  fstat(fd, &st);
  listing->HostName = hostPath;
  listing->Device = st.st_dev;
  listing->Inode = st.st_ino;
  listing->ModifyTime = st.st_mtime;
  listing->Depth = depth;
  Adopt(*listing, fd);
  return listing;
}

Listing OpenChildDirectory(const Listing& parent, const HostEntry& entry, bool follow) {
  const int parentFd = ListingFd(*parent);
  if (parentFd < 0) return nullptr;
  const int fd = OpenDirectoryAt(parentFd, entry.HostName.data(), follow, parent.get());
  if (fd < 0) return nullptr;
  struct stat st {};
  // Checked after the open, so that a directory swapped in since StatEntry is noticed; an entry
  // never statted still has zeros here and is refused. With `follow` the entry's identity may be
  // the link's own, so it is not compared.
  if (fstat(fd, &st) != 0 ||
      (!follow && (uint64_t(st.st_dev) != entry.Device || uint64_t(st.st_ino) != entry.Inode))) {
    close(fd);
    return nullptr;
  }
  auto listing = std::make_shared<DirListing>();
  listing->Parent = parent;
  listing->HostName = std::string(entry.HostName);
  listing->Follow = follow;
  listing->Device = st.st_dev;
  listing->Inode = st.st_ino;
  listing->ModifyTime = st.st_mtime;
  listing->Depth = parent->Depth + 1;
  Adopt(*listing, fd);
  return listing;
}

Listing OpenParentDirectory(const Listing& listing) {
  if (listing->Depth == 0) return nullptr;
  if (listing->Parent) return listing->Parent;
  const int fd = ListingFd(*listing);
  if (fd < 0) return nullptr;
  const int parentFd = OpenDirectoryAt(fd, "..", true, listing.get());
  if (parentFd < 0) return nullptr;
  struct stat st {};
  fstat(parentFd, &st);
  auto parent = std::make_shared<DirListing>();
  // Without a Parent, HostName must be a whole path for ListingFd to reopen: `/a/b` gives
  // `/a/b/..`.
  parent->HostName = listing->HostName + "/..";
  parent->Device = st.st_dev;
  parent->Inode = st.st_ino;
  parent->ModifyTime = st.st_mtime;
  parent->Depth = listing->Depth - 1;
  Adopt(*parent, parentFd);
  return parent;
}

int64_t ParentModifyTime(DirListing& listing) {
  if (listing.Parent) return listing.Parent->ModifyTime;
  struct stat st {};
  const int fd = ListingFd(listing);
  return fd >= 0 && fstatat(fd, "..", &st, 0) == 0 ? int64_t(st.st_mtime) : 0;
}

// Climbs through Parent to the nearest open directory, then reopens downwards one name at a time.
// The listing keeps the descriptor; the caller may use it only until another directory is opened,
// which may close it.
int ListingFd(DirListing& listing) {
  listing.LastUse = ++UseClock;
  if (listing.Fd >= 0) return listing.Fd;
  int fd;
  if (listing.Parent) {
    const int parentFd = ListingFd(*listing.Parent);
    if (parentFd < 0) return -1;
    fd = OpenDirectoryAt(parentFd, listing.HostName.c_str(), listing.Follow, listing.Parent.get());
  } else {
    fd = OpenDirectoryAt(AT_FDCWD, listing.HostName.c_str(), true, nullptr);
  }
  if (fd < 0) return -1;
  // After a rename or a new mount the name may lead elsewhere, and entries already read would be
  // looked up in the wrong directory.
  if (!SameIdentity(fd, listing.Device, listing.Inode)) {
    close(fd);
    return -1;
  }
  Adopt(listing, fd);
  return fd;
}

bool ReadEntries(DirListing& listing) {
  if (listing.EntriesRead) return true;
  const int fd = ListingFd(listing);
  if (fd < 0) return false;
  // All names go into one store, each followed by a NUL, so that a directory
  // costs a few allocations however many entries it has. The scratch buffers
  // keep their room from one directory to the next.
  static std::string store;
  static std::vector<std::pair<size_t, size_t>> spans;  // offset and length of each name
  store.clear();
  spans.clear();
  alignas(8) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const size_t length = std::strlen(name);
      spans.emplace_back(store.size(), length);
      store.append(name, length + 1);
    }
  }
  // The names move into memory the listing owns and never resizes, so the entries' views hold as
  // long as it does.
  listing.NameStore = std::make_unique<char[]>(store.size() + 1);
  std::memcpy(listing.NameStore.get(), store.data(), store.size());
  static std::vector<std::string_view> names;
  names.clear();
  for (auto [offset, length] : spans) names.emplace_back(listing.NameStore.get() + offset, length);
  // Alias numbers follow this order, whatever order the host delivers: `longname1.txt` becomes
  // LONGNA~1.TXT and `longname2.txt` LONGNA~2.TXT.
  std::sort(names.begin(), names.end());
  std::vector<std::string> dosNames = DosNamesFor(names);
  listing.Entries.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    listing.Entries[i].HostName = names[i];
    listing.Entries[i].DosName = std::move(dosNames[i]);
  }
  listing.EntriesRead = true;
  return true;
}

bool StatEntry(DirListing& listing, HostEntry& entry) {
  if (entry.Statted) return !entry.Gone;
  // Set before the call, so that a failure is remembered too and the host is not asked again.
  entry.Statted = true;
  const int fd = ListingFd(listing);
  struct statx st {};
  if (fd < 0 || statx(fd, entry.HostName.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                      STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO, &st) != 0) {
    entry.Gone = true;
    return false;
  }
  entry.Attr = AttributesOf(fd, entry.HostName, st, listing.Device);
  entry.Size = (st.stx_mode & S_IFMT) == S_IFREG ? int64_t(st.stx_size) : 0;
  entry.ModifyTime = st.stx_mtime.tv_sec;
  entry.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  entry.Inode = st.stx_ino;
  return true;
}
