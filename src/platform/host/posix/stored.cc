#include "platform/host/posix/stored.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/host/files.h"
#include "platform/host/posix/probe.h"
#include "platform/host/posix/dosattrib.h"
#include "platform/host/posix/own_directory.h"

namespace host {

namespace {

#ifdef __NR_getxattrat
constexpr long GetXattrAt = __NR_getxattrat;
#else
constexpr long GetXattrAt = 464;  // the same on every architecture since Linux 6.13
#endif

enum class VolumeStore : uint8_t { ExtendedAttribute, Ntfs, Fat };

// Which volumes keep attributes of their own kind, by device, learnt once
// from the mount table; and whether the kernel reads extended attributes
// relative to a directory.
struct StoreKinds {
  bool Known = false;
  std::vector<std::pair<uint64_t, VolumeStore>> Devices;
  std::atomic<bool> NoGetXattrAt{false};  // learnt by whichever thread asks first
};

StoreKinds Kinds;

}  // namespace

void LearnStoreKinds() {
  if (Kinds.Known) return;
  Kinds.Known = true;
  for (const Mount& mount : MountTable()) {
    const std::string& type = mount.Type;
    VolumeStore store = VolumeStore::ExtendedAttribute;
    if (type == "ntfs3" || type == "ntfs") {
      store = VolumeStore::Ntfs;
    } else if (type == "vfat" || type == "msdos") {
      store = VolumeStore::Fat;
    } else if ((type == "fuseblk" || type == "fuse") && ProbeSource(mount.Source, "TYPE") == "ntfs") {
      store = VolumeStore::Ntfs;  // ntfs-3g
    }
    if (store != VolumeStore::ExtendedAttribute) Kinds.Devices.emplace_back(mount.Device, store);
  }
}

namespace {

VolumeStore StoreOf(uint64_t device) {
  LearnStoreKinds();
  for (auto [d, store] : Kinds.Devices)
    if (d == device) return store;
  return VolumeStore::ExtendedAttribute;
}

struct XattrArgs {
  uint64_t Value;
  uint32_t Size;
  uint32_t Flags;
};

// Older kernels: a worker moves its own working directory into the
// directory and names the entry alone (a third of the cost of a path through
// procfs, whose lookups all threads contend for); the program's thread takes
// the path through the directory's descriptor, short whatever the
// directory's own path.
ssize_t ReadXattrByPath(const EntryPlace& at, const char* attribute, char* value, size_t size) {
  if (MoveThreadInto(at.DirFd, at.Serial)) return lgetxattr(at.Name, attribute, value, size);
  char path[64 + 256];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", at.DirFd, at.Name);
  return lgetxattr(path, attribute, value, size);
}

// An extended attribute of the entry, links not followed. One held as a path
// is read through procfs, as neither getxattrat nor fgetxattr takes such a
// descriptor: its link there leads to the entry without asking its file
// system again.
ssize_t ReadXattr(const EntryPlace& at, const char* attribute, char* value, size_t size) {
  if (!*at.Name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", at.DirFd);
    return getxattr(path, attribute, value, size);
  }
  if (!Kinds.NoGetXattrAt.load(std::memory_order_relaxed)) {
    XattrArgs args{uint64_t(uintptr_t(value)), uint32_t(size), 0};
    const long n = syscall(GetXattrAt, at.DirFd, at.Name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
    if (n >= 0) return ssize_t(n);
    const int error = errno;
    if (error != ENOSYS && error != EPERM && error != EACCES) return -1;
    // A kernel without the call says ENOSYS; a sandbox that does not know it
    // may say EPERM or EACCES, which a file may also say of itself: the call
    // is given up only where the older way reads what it refused.
    const ssize_t older = ReadXattrByPath(at, attribute, value, size);
    if (error == ENOSYS || older >= 0 || (errno != EPERM && errno != EACCES))
      Kinds.NoGetXattrAt.store(true, std::memory_order_relaxed);
    return older;
  }
  return ReadXattrByPath(at, attribute, value, size);
}

bool ReadDosAttrib(const EntryPlace& at, uint32_t& word) {
  // Samba's value is the text and a record of under 64 bytes after it: both
  // fit here, in the one call a file.
  char value[256];
  ssize_t n = ReadXattr(at, "user.DOSATTRIB", value, sizeof value);
  if (n < 0 && errno == ERANGE) {
    std::string longer(65536, '\0');
    n = ReadXattr(at, "user.DOSATTRIB", longer.data(), longer.size());
    return n > 0 && ParseDosAttrib(std::string_view(longer.data(), size_t(n)), word);
  }
  return n > 0 && ParseDosAttrib(std::string_view(value, size_t(n)), word);
}

bool ReadNtfsWord(const EntryPlace& at, uint32_t& word) {
  uint32_t value = 0;
  if (ReadXattr(at, "system.ntfs_attrib", reinterpret_cast<char*>(&value), sizeof value) != sizeof value)
    return false;
  word = value;
  return true;
}

bool ReadFatByte(const EntryPlace& at, uint32_t& word) {
  if (!*at.Name) return false;  // vfat is no FUSE file system: never held as a path
  const int fd = openat(at.DirFd, at.Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint32_t value = 0;
  const bool ok = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) == 0;
  close(fd);
  if (ok) word = value;
  return ok;
}

}  // namespace

void ReadStoredAttributes(const EntryPlace& at, Facts& facts) {
  // User extended attributes exist only on files and directories.
  // A mount point is another drive's root: its store is that drive's.
  if ((facts.Type != EntryType::Regular && facts.Type != EntryType::Directory) || facts.MountRoot) return;
  uint32_t word = 0;
  switch (StoreOf(facts.Identity.Device)) {
    case VolumeStore::Ntfs: facts.HasStoredAttributes = ReadNtfsWord(at, word); break;
    case VolumeStore::Fat: facts.HasStoredAttributes = ReadFatByte(at, word); break;
    case VolumeStore::ExtendedAttribute: break;
  }
  if (!facts.HasStoredAttributes) facts.HasStoredAttributes = ReadDosAttrib(at, word);
  if (facts.HasStoredAttributes) facts.StoredAttributes = word;
}

// user.DOSATTRIB, the NTFS word and the FAT byte all keep DOS's bits where
// DOS keeps them.
uint8_t StoredAttributeBits(uint32_t word) { return uint8_t(word & 0x27); }

}  // namespace host
