// The mount table on Linux, read with util-linux's libmount.
#include <algorithm>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <sys/stat.h>

#include "platform/host/files.h"

namespace host {

namespace {

// The table as the run found it: the drives, the volumes' attribute stores
// and the walk's mount points are all learnt from one reading.
struct MountTable {
  bool Read = false;
  std::vector<Mount> Mounts;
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
    mount.HoldsFiles = !hidden && !IsKernelFileSystem(mount.Type);
  }
}

std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  struct libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
  if (!table) return mounts;
  struct libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
  struct libmnt_fs* fs = nullptr;
  while (it && mnt_table_next_fs(table, it, &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (!target) continue;
    const char* type = mnt_fs_get_fstype(fs);
    const char* source = mnt_fs_get_source(fs);
    // Cached attributes only: a FUSE server that stopped answering must not
    // hang the start.
    struct statx st {};
    const bool onDirectory = statx(AT_FDCWD, target, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                                   STATX_TYPE, &st) != 0 || S_ISDIR(st.stx_mode);
    mounts.push_back({target, type ? type : "", source ? source : "", uint64_t(mnt_fs_get_devno(fs)), onDirectory, true});
  }
  mnt_free_iter(it);
  mnt_free_table(table);
  MarkWhatHoldsFiles(mounts);
  return mounts;
}

}  // namespace

const std::vector<Mount>& MountTable() {
  if (!Table.Read) {
    Table.Mounts = ReadMounts();
    Table.Read = true;
  }
  return Table.Mounts;
}

}  // namespace host
