#include "platform/host/posix/mount_points.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host/posix/entry_stat.h"

namespace host {

namespace {

struct MountPoint {
  FileId Directory;  // of the directory that holds it
  std::string Name;
};

struct MountPointTable {
  bool Known = false;
  std::vector<MountPoint> Points;
};

MountPointTable Table;

}  // namespace

void LearnMountPoints() {
  if (Table.Known) return;
  Table.Known = true;
  for (const Mount& mount : MountTable()) {
    const std::string& path = mount.MountPoint;
    const size_t slash = path.rfind('/');
    if (path.size() < 2 || slash == std::string::npos || slash + 1 == path.size()) continue;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    // The holder's cached attributes: it may itself lie on a FUSE mount.
    struct statx st {};
    if (statx(AT_FDCWD, parent.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) continue;
    Table.Points.push_back({IdentityOfStatx(st), path.substr(slash + 1)});
  }
}

bool IsKnownMountPoint(const FileId& directory, const char* name) {
  LearnMountPoints();
  for (const MountPoint& point : Table.Points)
    if (point.Directory == directory && point.Name == name) return true;
  return false;
}

}  // namespace host
