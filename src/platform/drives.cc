// Drives: C: is the host's root directory; every other letter is not ready.
// Their sizes come from statvfs, the label from the kernel or udev's links.
#include "platform/drives.h"

#include <cerrno>
#include <climits>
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

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_dir.h"

namespace {

std::string Roots[26] = {"", "", "/"};
std::string GivenLabels[26];
bool CurrentKnown[26];
CurrentDirectory Current[26];

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 0x20);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

std::string JoinHost(const std::string& root, const std::string& relative) {
  if (relative.empty()) return root;
  return root == "/" ? "/" + relative : root + "/" + relative;
}

// The working directory below `root`, as host components; empty when outside.
std::vector<std::string> WorkingComponents(const std::string& root) {
  std::vector<std::string> components;
  std::string cwd;
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return components;
  cwd = buffer;
  std::string relative;
  if (root == "/") {
    relative = cwd.substr(1);
  } else if (cwd.compare(0, root.size(), root) == 0 && cwd.size() > root.size() && cwd[root.size()] == '/') {
    relative = cwd.substr(root.size() + 1);
  } else {
    return components;
  }
  size_t at = 0;
  while (at < relative.size()) {
    size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    if (end > at) components.push_back(relative.substr(at, end - at));
    at = end + 1;
  }
  return components;
}

CurrentDirectory FindCurrentDirectory(const std::string& root) {
  CurrentDirectory current;
  current.HostPath = root;
  std::vector<std::string> components = WorkingComponents(root);
  Listing dir = OpenHostDirectory(root, 0);
  std::string relative;
  for (const std::string& component : components) {
    const HostEntry* found = nullptr;
    if (dir && ReadEntries(*dir))
      for (const HostEntry& e : dir->Entries)
        if (e.HostName == component) found = &e;
    if (!found) return CurrentDirectory{root, "", 0};
    current.DosText += "\\" + found->DosName;
    relative += (relative.empty() ? "" : "/") + component;
    ++current.Depth;
    dir = OpenChildDirectory(dir, *found, true);
  }
  current.HostPath = JoinHost(root, relative);
  return current;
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

// The device number of the file system mounted at `root`, from mountinfo.
bool MountedDevice(const std::string& root, dev_t& device) {
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (!f) return false;
  char line[4096];
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    unsigned major, minor;
    char mountRoot[2048], mountPoint[2048];
    if (std::sscanf(line, "%*u %*u %u:%u %2047s %2047s", &major, &minor, mountRoot, mountPoint) != 4) continue;
    if (root == mountPoint) {
      device = makedev(major, minor);
      found = true;  // the last mount there is the one that is seen
    }
  }
  std::fclose(f);
  return found;
}

std::string HostLabel(const std::string& root) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    char label[FSLABEL_MAX + 1] = {};
    const int result = ioctl(fd, FS_IOC_GETFSLABEL, label);
    close(fd);
    if (result == 0) return std::string(label, strnlen(label, FSLABEL_MAX));
  }
  dev_t device;
  if (!MountedDevice(root, device)) return "";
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

struct DriveFigures {
  bool Ready = false;
  struct statvfs Vfs {};
  uint64_t SectorBytes = 512;
};

uint64_t LogicalSectorSize(const std::string& root) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || major(st.st_dev) == 0) return 512;
  char path[128];
  for (const char* suffix : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u%s", major(st.st_dev), minor(st.st_dev), suffix);
    FILE* f = std::fopen(path, "re");
    if (!f) continue;
    unsigned long long size = 0;
    const bool ok = std::fscanf(f, "%llu", &size) == 1 && size > 0;
    std::fclose(f);
    if (ok) return size;
  }
  return 512;
}

DriveFigures FiguresOf(uint8_t drive) {
  DriveFigures figures;
  if (drive < 1 || drive > 26) return figures;
  const std::string& root = Roots[drive - 1];
  if (root.empty() || statvfs(root.c_str(), &figures.Vfs) != 0) return figures;
  figures.Ready = true;
  figures.SectorBytes = LogicalSectorSize(root);
  return figures;
}

}  // namespace

std::string DriveHostRoot(char letter) {
  const int i = DriveIndex(letter);
  return i < 0 ? "" : Roots[i];
}

const CurrentDirectory& CurrentDirectoryOf(char letter) {
  const int i = DriveIndex(letter);
  if (!CurrentKnown[i]) {
    Current[i] = letter == 'C' || letter == 'c' ? FindCurrentDirectory(Roots[i]) : CurrentDirectory{Roots[i], "", 0};
    CurrentKnown[i] = true;
  }
  return Current[i];
}

std::string DriveLabelName(char letter) {
  const std::string root = DriveHostRoot(letter);
  if (root.empty()) return "";
  const std::string& given = GivenLabels[DriveIndex(letter)];
  std::string label = UpperAscii(HostToDos(given.empty() ? HostLabel(root) : given, '_'));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  if (label.size() > 11) label.resize(11);
  if (label.size() > 8) label.insert(8, ".");
  return label;
}

uint8_t CurrentDrive() { return 3; }

int64_t DriveTotalBytes(uint8_t drive) {
  const DriveFigures f = FiguresOf(drive);
  return f.Ready ? int64_t(uint64_t(f.Vfs.f_blocks) * f.Vfs.f_frsize) : -1;
}

int64_t DriveFreeBytes(uint8_t drive) {
  const DriveFigures f = FiguresOf(drive);
  return f.Ready ? int64_t(uint64_t(f.Vfs.f_bavail) * f.Vfs.f_frsize) : -1;
}

DriveGeometry ReadDriveGeometry(uint8_t drive) {
  const DriveFigures f = FiguresOf(drive);
  DriveGeometry g;
  if (!f.Ready) {
    g.SectorsPerCluster = 65535;
    return g;
  }
  g.AvailableClusters = f.Vfs.f_bavail;
  g.TotalClusters = f.Vfs.f_blocks;
  g.BytesPerSector = f.SectorBytes;
  g.SectorsPerCluster = f.Vfs.f_frsize / f.SectorBytes;
  return g;
}

void MapDrive(char letter, const std::string& hostRoot, const std::string& label) {
  const int i = DriveIndex(letter);
  if (i < 0) return;
  Roots[i] = hostRoot;
  GivenLabels[i] = label;
  CurrentKnown[i] = false;
}
