// The mount table on Linux, read with util-linux's libmount.
//
// Mounts are known by the identity the kernel gives them (mountinfo's mount
// ID, which statx reports as STATX_MNT_ID) and by their parent's, never by
// looking their paths up: a path to a mount point passes through the file
// systems above it, and a lookup in a FUSE file system whose server stopped
// answering waits for ever.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/host/files.h"
#include "platform/host/posix/mount_points.h"

namespace host {

namespace {

// The table as the run found it: the drives, the volumes' attribute stores
// and what is asked of each mount are all learnt from one reading.
struct MountTable {
  bool Read = false;
  std::vector<Mount> Mounts;
  std::vector<MountIdentity> Identities;  // of Mounts, index for index
  std::vector<uint64_t> FuseMounts;       // by identity
};

MountTable Table;

// The kernel's own file systems hold no files of the user's.
bool IsKernelFileSystem(std::string_view type) {
  static constexpr std::string_view Kernel[] = {
      "proc",   "sysfs",    "devtmpfs",  "devpts",  "cgroup",  "cgroup2",     "mqueue",
      "debugfs", "tracefs", "securityfs", "pstore", "bpf",     "configfs",    "fusectl",
      "hugetlbfs", "binfmt_misc", "autofs", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
  return std::find(std::begin(Kernel), std::end(Kernel), type) != std::end(Kernel);
}

// File systems whose answers come from a process or a machine that may stop
// giving them (a FUSE server, a network, a cluster), and automount points,
// whose lookups wait on the daemon that mounts them. The rest are the
// kernel's own, answered from the machine's memory and disks.
bool CanStopAnswering(std::string_view type) {
  static constexpr std::string_view Remote[] = {
      "fuse", "fuseblk", "nfs",   "nfs4",    "cifs",   "smb3",      "smbfs", "ncpfs", "9p",     "afs",
      "ceph", "coda",    "lustre", "gfs2",   "ocfs2",  "glusterfs", "virtiofs", "orangefs", "pvfs2",
      "beegfs", "gpfs",  "autofs"};
  return type.starts_with("fuse.") || std::find(std::begin(Remote), std::end(Remote), type) != std::end(Remote);
}

// Nothing below these holds files of the user's either (below autofs, such
// as automounted network homes, does).
bool HidesWhatIsBelow(std::string_view type) {
  return type == "proc" || type == "sysfs" || type == "devtmpfs" || type == "cgroup" || type == "cgroup2";
}

void MarkWhatHoldsFiles(std::vector<Mount>& mounts) {
  std::vector<std::string> hiding;
  std::string below;
  for (Mount& mount : mounts) {
    const bool hidden = std::any_of(hiding.begin(), hiding.end(), [&](const std::string& h) {
      return mount.MountPoint != h && PathBelow(mount.MountPoint, h, below);
    });
    if (!hidden && HidesWhatIsBelow(mount.Type)) hiding.push_back(mount.MountPoint);
    mount.HoldsFiles = mount.HoldsFiles && !hidden && !IsKernelFileSystem(mount.Type);
  }
}

// A mount whose mount point lies at or below that of a later mount on the
// same parent is hidden under it: no path reaches it, and its mount point's
// path now names something of the later mount's. So is every mount on a
// hidden one. Each mount's path and each of its ancestors' is looked up
// among the points of the later mounts on its parent: linear in the table
// times the depth of its paths, for machines with thousands of mounts.
void MarkHidden(const std::vector<Mount>& mounts, std::vector<MountIdentity>& identities) {
  struct PointHash {
    size_t operator()(const std::pair<uint64_t, std::string_view>& p) const {
      return std::hash<std::string_view>()(p.second) ^ (p.first * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<std::pair<uint64_t, std::string_view>, size_t, PointHash> lastOnPoint;
  for (size_t i = 0; i < mounts.size(); ++i) lastOnPoint[{identities[i].Parent, mounts[i].MountPoint}] = i;
  for (size_t i = 0; i < mounts.size(); ++i) {
    std::string_view point = mounts[i].MountPoint;
    for (;;) {
      const auto it = lastOnPoint.find({identities[i].Parent, point});
      if (it != lastOnPoint.end() && it->second > i) identities[i].Hidden = true;
      if (identities[i].Hidden || point.size() <= 1) break;
      const size_t slash = point.rfind('/');
      if (slash == std::string_view::npos) break;
      point = point.substr(0, slash == 0 ? 1 : slash);
    }
  }
  // Parents need not come first (a mount moved under a newer one): each
  // mount's chain is followed up to a hidden mount or the top.
  std::unordered_map<uint64_t, size_t> byId;
  for (size_t i = 0; i < identities.size(); ++i) byId[identities[i].Id] = i;
  for (size_t i = 0; i < identities.size(); ++i) {
    size_t at = i;
    for (size_t steps = 0; steps < identities.size() && !identities[i].Hidden; ++steps) {
      const auto parent = byId.find(identities[at].Parent);
      if (parent == byId.end() || parent->second == at) break;
      at = parent->second;
      identities[i].Hidden = identities[at].Hidden;
    }
  }
}

// Whether a mount point is a directory, from the kernel's cache of names and
// attributes alone: a lookup that would have to ask a file system fails
// instead of waiting (RESOLVE_CACHED), and the attributes are the cached
// ones. A mounted root is of its mount point's type, so a file mounted over a
// file is told by its cached type; a point whose path is not cached (below a
// FUSE or network mount whose names must be asked again) is taken for a
// directory, as nearly every mount point is. Where there is no cached lookup
// (kernels before 5.12, or a sandbox that refuses openat2), the path is looked
// up with a bound, and a mount point whose lookup did not answer in time is
// taken for a directory, as is every one below the same parent after it.
bool MountPointIsDirectory(const std::string& point, uint64_t parent) {
  struct open_how how {};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED | RESOLVE_NO_SYMLINKS;
  const int fd = int(syscall(SYS_openat2, AT_FDCWD, point.c_str(), &how, sizeof how));
  struct statx st {};
  if (fd >= 0) {
    const bool known = statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0;
    close(fd);
    return !known || S_ISDIR(st.stx_mode);
  }
  bool directory = true;
  if (errno != EAGAIN) AskMountPointIsDirectory(point, parent, directory);
  return directory;
}

void ReadMounts(MountTable& table) {
  struct libmnt_table* mnt = mnt_new_table_from_file("/proc/self/mountinfo");
  if (!mnt) return;
  struct libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
  struct libmnt_fs* fs = nullptr;
  while (it && mnt_table_next_fs(mnt, it, &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (!target) continue;
    const char* type = mnt_fs_get_fstype(fs);
    const char* source = mnt_fs_get_source(fs);
    table.Mounts.push_back({target, type ? type : "", source ? source : "", uint64_t(mnt_fs_get_devno(fs)), true, true});
    table.Identities.push_back({uint64_t(mnt_fs_get_id(fs)), uint64_t(mnt_fs_get_parent_id(fs)), false});
    const std::string_view kind = table.Mounts.back().Type;
    if (kind == "fuse" || kind == "fuseblk" || kind.starts_with("fuse."))
      table.FuseMounts.push_back(table.Identities.back().Id);
    table.Identities.back().MayStopAnswering = CanStopAnswering(kind);
  }
  mnt_free_iter(it);
  mnt_free_table(mnt);
  MarkHidden(table.Mounts, table.Identities);
}

void LearnWhatMountsAre(MountTable& table) {
  for (size_t i = 0; i < table.Mounts.size(); ++i) {
    Mount& mount = table.Mounts[i];
    // A hidden mount is no drive; its mount point's path is another's now.
    if (table.Identities[i].Hidden) {
      mount.HoldsFiles = false;
    } else {
      mount.OnDirectory = MountPointIsDirectory(mount.MountPoint, table.Identities[i].Parent);
    }
  }
  MarkWhatHoldsFiles(table.Mounts);
}

const MountTable& TableRead() {
  if (!Table.Read) {
    ReadMounts(Table);
    // The mounts' identities are known from here on: what follows may look
    // them up.
    Table.Read = true;
    LearnWhatMountsAre(Table);
  }
  return Table;
}

}  // namespace

const std::vector<Mount>& MountTable() { return TableRead().Mounts; }

const MountIdentity* IdentityOfMountAt(const std::string& point) {
  const struct MountTable& table = TableRead();
  for (size_t i = table.Mounts.size(); i-- > 0;)
    if (!table.Identities[i].Hidden && table.Mounts[i].MountPoint == point) return &table.Identities[i];
  return nullptr;
}

bool AnswersEachLookup(uint64_t id) {
  const std::vector<uint64_t>& fuse = TableRead().FuseMounts;
  return id != 0 && std::find(fuse.begin(), fuse.end(), id) != fuse.end();
}

bool MayStopAnswering(uint64_t id) {
  const MountIdentity* mount = IdentityOfMount(id);
  return !mount || mount->MayStopAnswering;
}

const MountIdentity* IdentityOfMount(uint64_t id) {
  for (const MountIdentity& identity : TableRead().Identities)
    if (identity.Id == id) return &identity;
  return nullptr;
}

}  // namespace host
