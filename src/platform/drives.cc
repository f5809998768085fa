// Drives: the first hard disk, C:, is the host's root directory; every other
// letter is not ready. Their figures and labels are the host's.
#include "platform/drives.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host_files.h"
#include "platform/listing.h"
#include "platform/path_text.h"

namespace {

// DOS gives the first hard disk the letter after the two diskette drives.
constexpr uint8_t FirstHardDisk = 3;

// Current holds a meaningful value only while CurrentKnown is set; MapDrive clears the flag for
// every drive.
struct DriveRecord {
  std::string HostRoot;    // "" when the drive is not ready
  std::string GivenLabel;  // stands in for the file system's label
  bool CurrentKnown = false;
  CurrentDirectory Current;
};

// A drive's record is at its number minus one: C: is 3 and lies at index 2.
struct DriveTable {
  bool Built = false;
  DriveRecord Drives[DriveCount];
  uint8_t Current = 0;  // 0 until it is looked for
};

DriveTable Table;
// A lasting empty string, so that DriveHostRoot can return a reference for a number that is no
// drive.
const std::string NotReady;

// Filled on first use. MapDrive comes through here too, so the default root of C: is set before a
// mapping replaces it and is not written again later.
DriveTable& BuiltTable() {
  if (!Table.Built) {
    Table.Drives[FirstHardDisk - 1].HostRoot = HostRootPath();
    Table.Built = true;
  }
  return Table;
}

DriveRecord* RecordOf(uint8_t drive) { return drive >= 1 && drive <= DriveCount ? &BuiltTable().Drives[drive - 1] : nullptr; }

// The part of `path` below `root`, or false when it is not below it.
bool PathBelow(const std::string& path, const std::string& root, std::string& relative) {
  if (root.empty()) return false;
  // This root already ends in the separator, so the check further down for a slash after the root
  // would fail for it.
  if (root == "/") {
    if (path.empty() || path[0] != '/') return false;
    relative = path.substr(1);
    return true;
  }
  if (path == root) {
    relative.clear();
    return true;
  }
  // The slash must follow the root directly: "/home/a" is below "/home", but "/homework" is not.
  if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() || path[root.size()] != '/') return false;
  relative = path.substr(root.size() + 1);
  return true;
}

// The drive whose root is the longest prefix of the working directory.
uint8_t FindCurrentDrive() {
  // Reads Table directly, as CurrentDrive has built it by then. Only a longer root replaces the
  // best one, so of two drives with the same root the lower letter wins, and drives without a root
  // are passed over. With "/" and "/home" mapped, "/home/a" belongs to the second.
  const std::string cwd = HostWorkingDirectory();
  uint8_t best = FirstHardDisk;
  size_t bestLength = 0;
  std::string relative;
  for (uint8_t drive = 1; drive <= DriveCount; ++drive) {
    const std::string& root = Table.Drives[drive - 1].HostRoot;
    if (root.size() > bestLength && PathBelow(cwd, root, relative)) {
      best = drive;
      bestLength = root.size();
    }
  }
  return best;
}

// Walks down from the root one component at a time, because a DOS name is known only from the
// listing of the directory that holds the entry. When any step fails the result is the root, not
// the part of the path found so far.
CurrentDirectory FindCurrentDirectory(const std::string& root) {
  std::string relative;
  if (!PathBelow(HostWorkingDirectory(), root, relative)) return {root, "", 0};
  CurrentDirectory current{root, "", 0};
  Listing dir = OpenListing(root, 0);
  for (std::string_view component : SplitComponents(relative, '/')) {
    if (component.empty()) continue;
    const HostEntry* found = nullptr;
    if (dir && ReadEntries(*dir))
      for (const HostEntry& e : dir->Entries)
        if (HostNameOf(*dir, e) == component) found = &e;
    if (!found) return {root, "", 0};
    current.DosText += "\\" + std::string(found->DosName());
    // The root "/" brings its own slash: "/" and "home" give "/home", and then "ann" gives
    // "/home/ann".
    current.HostPath += (current.HostPath.back() == '/' ? "" : "/") + std::string(component);
    ++current.Depth;
    // This comes last, since `found` points into the entries of the listing replaced here.
    dir = OpenChildListing(dir, *found, true);
  }
  return current;
}

}  // namespace

uint8_t DriveOfLetter(char letter) {
  letter = UpperLetter(letter);
  return letter >= 'A' && letter <= 'Z' ? uint8_t(letter - 'A' + 1) : 0;
}

// '@' comes just before 'A' in ASCII, so 3 gives 'C'.
char LetterOfDrive(uint8_t drive) { return char('@' + drive); }

uint8_t DriveOfHostRoot() {
  const std::string root = HostRootPath();
  for (uint8_t drive = 1; drive <= DriveCount; ++drive)
    if (BuiltTable().Drives[drive - 1].HostRoot == root) return drive;
  return FirstHardDisk;
}

const std::string& DriveHostRoot(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  return record ? record->HostRoot : NotReady;
}

// Needs a number from 1 to DriveCount, as the record is used without a check. The answer is worked
// out once and kept until MapDrive drops it, so the reference shows new contents after a later
// mapping and call.
const CurrentDirectory& CurrentDirectoryOf(uint8_t drive) {
  DriveRecord& record = *RecordOf(drive);
  if (!record.CurrentKnown) {
    record.Current = drive == CurrentDrive() ? FindCurrentDirectory(record.HostRoot) : CurrentDirectory{record.HostRoot, "", 0};
    record.CurrentKnown = true;
  }
  return record.Current;
}

std::string DriveLabelName(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  if (!record || record->HostRoot.empty()) return "";
  const std::string& given = record->GivenLabel;
  // The given label wins over the file system's. Trailing blanks go before the length is looked
  // at, so "DATA" padded with blanks to eleven characters gets no dot.
  std::string label = UpperAscii(HostToDos(given.empty() ? ReadHostVolumeLabel(record->HostRoot) : given, '_'));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  if (label.size() > 11) label.resize(11);
  // The dot goes in after the cut to 11, so the result has at most 12 characters: "backupdisk1"
  // becomes "BACKUPDI.SK1".
  if (label.size() > 8) label.insert(8, ".");
  return label;
}

uint8_t CurrentDrive() {
  DriveTable& table = BuiltTable();
  if (table.Current == 0) table.Current = FindCurrentDrive();
  return table.Current;
}

namespace {

HostVolume VolumeOf(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  return record ? ReadHostVolume(record->HostRoot) : HostVolume{};
}

}  // namespace

int64_t DriveTotalBytes(uint8_t drive) {
  const HostVolume v = VolumeOf(drive);
  // -1 means not ready, which keeps such a drive apart from a full one with 0 bytes free. Blocks
  // are counted in fragments, so 1000 blocks of 4096 bytes make 4096000.
  return v.Ready ? int64_t(v.Blocks * v.FragmentBytes) : -1;
}

int64_t DriveFreeBytes(uint8_t drive) {
  const HostVolume v = VolumeOf(drive);
  return v.Ready ? int64_t(v.AvailableBlocks * v.FragmentBytes) : -1;
}

DriveGeometry ReadDriveGeometry(uint8_t drive) {
  const HostVolume v = VolumeOf(drive);
  DriveGeometry g;
  if (!v.Ready) {
    // DOS function 36h likewise answers FFFFh in place of the sectors per cluster for an invalid
    // drive.
    g.SectorsPerCluster = 65535;
    return g;
  }
  g.AvailableClusters = v.AvailableBlocks;
  g.TotalClusters = v.Blocks;
  g.BytesPerSector = v.SectorBytes;
  // 4096-byte fragments on 512-byte sectors give 8. A fragment smaller than a sector would divide
  // to 0, so the result is held at 1 or more.
  g.SectorsPerCluster = std::max<uint64_t>(1, v.FragmentBytes / v.SectorBytes);
  return g;
}

// A character that is no drive letter changes nothing, and an empty root makes the drive not
// ready.
void MapDrive(char letter, const std::string& hostRoot, const std::string& label) {
  DriveRecord* record = RecordOf(DriveOfLetter(letter));
  if (!record) return;
  record->HostRoot = hostRoot;
  record->GivenLabel = label;
  // The working directory may now lie on another drive.
  Table.Current = 0;
  // All drives are cleared, not just this one, because a cached directory also depends on which
  // drive was current when it was found.
  for (DriveRecord& r : Table.Drives) r.CurrentKnown = false;
}
