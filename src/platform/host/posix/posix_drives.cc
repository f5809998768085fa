// Drive letters on a Unix host, which has none of its own: C: is the file
// system mounted at "/", D: to Z: the other mounted file systems in the order
// they were mounted, as DOS and Windows give the next free letter to the next
// disk (a disk mounted later never moves the letters of those before it).
// Mounts past Z: have no letter until the run needs one of them: it then takes
// the last letter from Z: down that no needed drive holds.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/files.h"

namespace host {

namespace {

// DOS gives the first hard disk the letter after the two diskette drives.
constexpr char FirstHardDisk = 'C';

// The file systems that are drives, in the table's order, the one on top
// where several are stacked on one path (it keeps the place of the first).
std::vector<Mount> DriveMounts(const std::vector<Mount>& table) {
  std::vector<Mount> drives;
  for (const Mount& mount : table) {
    if (!mount.HoldsFiles || !mount.OnDirectory) {
      // A kernel file system mounted over a drive's path hides it.
      std::erase_if(drives, [&](const Mount& d) { return d.MountPoint == mount.MountPoint; });
      continue;
    }
    const auto same =
        std::find_if(drives.begin(), drives.end(), [&](const Mount& d) { return d.MountPoint == mount.MountPoint; });
    if (same != drives.end()) {
      *same = mount;
    } else {
      drives.push_back(mount);
    }
  }
  return drives;
}

}  // namespace

std::vector<Drive> ReadDrives() {
  std::vector<Drive> drives;
  bool rootSeen = false;
  char next = FirstHardDisk + 1;
  for (Mount& mount : DriveMounts(MountTable())) {
    if (mount.MountPoint == "/") {
      rootSeen = true;
      drives.push_back({FirstHardDisk, std::move(mount)});
    } else if (next <= 'Z') {
      drives.push_back({next++, std::move(mount)});
    } else {
      drives.push_back({0, std::move(mount)});
    }
  }
  // Without a mount table the root is still the first hard disk.
  if (!rootSeen) {
    Drive root{FirstHardDisk, {}};
    root.Root.MountPoint = "/";
    drives.push_back(std::move(root));
  }
  return drives;
}

char LetterForNeededDrive(const bool (&needed)[26]) {
  for (char letter = 'Z'; letter > FirstHardDisk; --letter)
    if (!needed[letter - 'A']) return letter;
  return 0;
}

}  // namespace host
