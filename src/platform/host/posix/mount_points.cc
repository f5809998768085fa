#include "platform/host/posix/mount_points.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

#include "platform/host/posix/entry_stat.h"

namespace host {

namespace {

struct MountPoint {
  FileId Directory;  // of the directory that holds it
  std::string Name;
  bool operator==(const MountPoint&) const = default;
};

struct DirectoryHash {
  size_t operator()(const FileId& id) const { return id.Inode * 0x9E3779B97F4A7C15ull ^ (id.Device << 17); }
};

struct MountPointHash {
  size_t operator()(const MountPoint& point) const {
    const size_t h = std::hash<std::string>()(point.Name);
    return h ^ DirectoryHash()(point.Directory);
  }
};

// A hash of them: a walk asks about every directory it meets, and a machine
// may have thousands of mounts.
struct MountPointTable {
  bool Known = false;
  std::unordered_set<FileId, DirectoryHash> Holders;  // asked first: most directories hold none
  std::unordered_set<MountPoint, MountPointHash> Points;
};

MountPointTable Table;

}  // namespace

void LearnMountPoints() {
  if (Table.Known) return;
  Table.Known = true;
  for (const Mount& mount : MountTable()) {
    // A file mounted over a file (as containers mount /etc/hostname) stays a
    // file; a mount hidden under a later one has no point a walk can meet.
    if (!mount.OnDirectory || !mount.HoldsFiles) continue;
    const std::string& path = mount.MountPoint;
    const size_t slash = path.rfind('/');
    if (path.size() < 2 || slash == std::string::npos || slash + 1 == path.size()) continue;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    // The holder's cached attributes: it may itself lie on a FUSE mount.
    struct statx st {};
    if (statx(AT_FDCWD, parent.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) continue;
    Table.Holders.insert(IdentityOfStatx(st));
    Table.Points.insert({IdentityOfStatx(st), path.substr(slash + 1)});
  }
}

bool IsKnownMountPoint(const FileId& directory, const char* name) {
  LearnMountPoints();
  if (!Table.Holders.count(directory)) return false;
  return Table.Points.count({directory, name}) > 0;
}

}  // namespace host
