// File system figures and labels on Linux: statvfs, the block device's
// logical sector size, and the label from the kernel or udev's links. A
// mount the run does not use (the drive table lists every drive) is asked
// with a bound, and is not ready where it does not answer in time.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/files.h"
#include "platform/host/posix/mount_points.h"
#include "platform/host/posix/probe.h"

namespace host {

namespace {

// The logical block size of the block device `device`, from sysfs; 0 when
// it is unknown.
uint64_t DeviceSectorSize(dev_t device) {
  char path[128];
  // A partition has no queue of its own: its disk's is one level up.
  for (const char* suffix : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u%s", major(device), minor(device), suffix);
    FILE* f = std::fopen(path, "re");
    if (!f) continue;
    unsigned long long size = 0;
    const bool ok = std::fscanf(f, "%llu", &size) == 1 && size > 0;
    std::fclose(f);
    if (ok) return size;
  }
  return 0;
}

// The mount the table shows on top at `root`; null where there is none.
const Mount* MountAt(const std::string& root) {
  const Mount* found = nullptr;
  for (const Mount& mount : MountTable())
    if (mount.MountPoint == root) found = &mount;
  return found;
}

// The logical sector size of the device `rootDevice` of the files of
// `mount`, 512 where it is unknown. A file system whose files carry an
// anonymous device number (btrfs) has the device it was mounted from, where
// that is what it reads.
uint64_t LogicalSectorSize(const Mount* mount, dev_t rootDevice) {
  dev_t device = rootDevice;
  if (major(device) == 0) {
    // btrfs gives its files the device number of their subvolume, not the
    // one the mount table shows: the drive's root is its mount point.
    struct stat source {};
    const bool fromSource = mount && SourceIsWhatItReads(*mount) && SourceIsDeviceOrImage(mount->Source, source) &&
                            S_ISBLK(source.st_mode);
    if (!fromSource) return 512;
    device = source.st_rdev;
  }
  const uint64_t size = DeviceSectorSize(device);
  return size > 0 ? size : 512;
}

// The cluster where the file system allocates in larger units than its
// fragment; 0 where the fragment is the cluster.
uint64_t ClusterBytesOf(const Mount* mount, uint64_t fragment) {
  const uint64_t cluster = mount ? BigallocClusterBytes(*mount) : 0;
  return cluster > fragment ? cluster : 0;
}

// Decodes the \xNN escapes udev writes into /dev/disk/by-label names.
std::string DecodeUdevName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned value;
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::sscanf(name.substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
      out += char(value);
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string LabelFromKernel(const std::string& root, bool& known) {
  known = false;
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  char label[FSLABEL_MAX + 1] = {};
  known = ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
  close(fd);
  return known ? std::string(label, strnlen(label, FSLABEL_MAX)) : "";
}

std::string LabelFromUdevLinks(dev_t device) {
  DIR* links = opendir("/dev/disk/by-label");
  if (!links) return "";
  std::string found;
  while (const struct dirent* d = readdir(links)) {
    if (d->d_name[0] == '.') continue;
    struct stat st {};
    if (fstatat(dirfd(links), d->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
      found = DecodeUdevName(d->d_name);
      break;
    }
  }
  closedir(links);
  return found;
}

// A device's sector and a file system's cluster do not change while it stays
// mounted: each drive's are read once a run (a report asks for its figures
// several times), and again only when its root shows another device or
// fragment. Only the space figures are asked anew each time.
struct DeviceUnits {
  std::string Root;
  dev_t Device = 0;
  uint64_t FragmentBytes = 0;
  uint64_t SectorBytes = 512;
  uint64_t ClusterBytes = 0;
};

std::vector<DeviceUnits> KnownUnits;

const DeviceUnits& UnitsOf(const std::string& root, dev_t device, uint64_t fragment) {
  for (const DeviceUnits& units : KnownUnits)
    if (units.Root == root && units.Device == device && units.FragmentBytes == fragment) return units;
  DeviceUnits units;
  units.Root = root;
  units.Device = device;
  units.FragmentBytes = fragment;
  const Mount* mount = MountAt(root);
  units.SectorBytes = LogicalSectorSize(mount, device);
  units.ClusterBytes = ClusterBytesOf(mount, fragment);
  KnownUnits.push_back(std::move(units));
  return KnownUnits.back();
}

}  // namespace

Volume ReadVolume(const std::string& root) {
  Volume volume;
  if (root.empty()) return volume;
  if (!MayWaitOn(root)) {
    RootFigures figures;
    if (!AskRootFigures(root, figures)) return volume;
    volume.Ready = true;
    volume.Blocks = figures.Blocks;
    volume.AvailableBlocks = figures.AvailableBlocks;
    volume.FragmentBytes = figures.FragmentBytes;
    const DeviceUnits& units = UnitsOf(root, dev_t(figures.Device), volume.FragmentBytes);
    volume.SectorBytes = units.SectorBytes;
    volume.ClusterBytes = units.ClusterBytes;
    return volume;
  }
  struct statvfs vfs {};
  struct stat st {};
  if (statvfs(root.c_str(), &vfs) != 0) return volume;
  volume.Ready = true;
  volume.Blocks = vfs.f_blocks;
  volume.AvailableBlocks = vfs.f_bavail;
  volume.FragmentBytes = vfs.f_frsize;
  if (stat(root.c_str(), &st) == 0) {
    const DeviceUnits& units = UnitsOf(root, st.st_dev, volume.FragmentBytes);
    volume.SectorBytes = units.SectorBytes;
    volume.ClusterBytes = units.ClusterBytes;
  } else {
    volume.SectorBytes = 512;
    volume.ClusterBytes = ClusterBytesOf(MountAt(root), volume.FragmentBytes);
  }
  return volume;
}

std::string ReadVolumeLabel(const Mount& mount) {
  bool known;
  std::string label;
  const bool waits = MayWaitOn(mount.MountPoint);
  if (waits) {
    label = LabelFromKernel(mount.MountPoint, known);
  } else if (!AskRootLabel(mount.MountPoint, label, known)) {
    return "";  // not ready
  }
  if (known) return label;
  dev_t device = dev_t(mount.Device);
  struct stat st {};
  if (device == 0 && waits && stat(mount.MountPoint.c_str(), &st) == 0) device = st.st_dev;
  const std::string linked = LabelFromUdevLinks(device);
  if (!linked.empty()) return linked;
  // Only a source that the file system reads has its label.
  if (!SourceIsWhatItReads(mount)) return "";
  const std::string cached = CachedSourceValue(mount.Source, "LABEL");
  return cached.empty() ? ProbeSource(mount.Source, "LABEL") : cached;
}

}  // namespace host
