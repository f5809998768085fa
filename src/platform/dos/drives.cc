// Drives: C: is the file system mounted at the host's root, D: to Z: the
// other mounted file systems in the order they were mounted; letters without
// a mount are not ready.
#include "platform/dos/drives.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/path_text.h"
#include "platform/program/world.h"

struct DriveRecord {
  host::Mount Mount;         // its MountPoint is "" when the drive is not ready
  std::string GivenLabel;  // stands in for the file system's label
  bool Needed = false;     // the run uses it: it keeps its letter
  bool CurrentKnown = false;
  CurrentDirectory Current;
};

struct DriveTable {
  bool Built = false;
  DriveRecord Drives[DriveCount];
  std::vector<host::Mount> Unlettered;  // mounts past Z:, in the table's order
  uint8_t Current = 0;                // 0 until it is looked for
};

namespace {

DriveTable& TableOf() { return WorldPart(World().Drives); }

// DOS gives the first hard disk the letter after the two diskette drives.
constexpr uint8_t FirstHardDisk = 3;

const std::string NotReady;

// The file systems that are drives, in the table's order, the one on top
// where several are stacked on one path (it keeps the place of the first).
std::vector<host::Mount> DriveMounts(const std::vector<host::Mount>& table) {
  std::vector<host::Mount> drives;
  for (const host::Mount& mount : table) {
    if (!mount.HoldsFiles || !mount.OnDirectory) {
      // A kernel file system mounted over a drive's path hides it.
      std::erase_if(drives, [&](const host::Mount& d) { return d.MountPoint == mount.MountPoint; });
      continue;
    }
    const auto same = std::find_if(drives.begin(), drives.end(),
                                   [&](const host::Mount& d) { return d.MountPoint == mount.MountPoint; });
    if (same != drives.end()) {
      *same = mount;
    } else {
      drives.push_back(mount);
    }
  }
  return drives;
}

DriveTable& BuiltTable() {
  DriveTable& Table = TableOf();
  if (Table.Built) return Table;
  Table.Built = true;
  const std::string root = host::RootPath();
  uint8_t next = FirstHardDisk + 1;
  for (host::Mount& mount : DriveMounts(host::MountTable())) {
    if (mount.MountPoint == root) {
      Table.Drives[FirstHardDisk - 1].Mount = std::move(mount);
    } else if (next <= DriveCount) {
      Table.Drives[next++ - 1].Mount = std::move(mount);
    } else {
      Table.Unlettered.push_back(std::move(mount));
    }
  }
  // Without a mount table the host's root is still the first hard disk.
  if (Table.Drives[FirstHardDisk - 1].Mount.MountPoint.empty()) Table.Drives[FirstHardDisk - 1].Mount.MountPoint = root;
  return Table;
}

DriveRecord* RecordOf(uint8_t drive) {
  return drive >= 1 && drive <= DriveCount ? &BuiltTable().Drives[drive - 1] : nullptr;
}

// The letter a needed mount without one takes: the last one, from Z: down,
// that no needed drive holds. Its mount becomes a directory of its holder.
uint8_t GiveLetter(size_t unlettered) {
  DriveTable& Table = TableOf();
  for (uint8_t drive = DriveCount; drive > FirstHardDisk; --drive) {
    DriveRecord& record = Table.Drives[drive - 1];
    if (record.Needed) continue;
    host::Mount taken = std::move(Table.Unlettered[unlettered]);
    Table.Unlettered.erase(Table.Unlettered.begin() + long(unlettered));
    if (!record.Mount.MountPoint.empty()) Table.Unlettered.push_back(std::move(record.Mount));
    record = DriveRecord{};
    record.Mount = std::move(taken);
    record.Needed = true;
    Table.Current = 0;
    for (DriveRecord& r : Table.Drives) r.CurrentKnown = false;
    return drive;
  }
  return 0;
}

uint8_t FindDriveOfHostPath(const std::string& hostPath, std::string& below, bool giveLetter) {
  DriveTable& table = BuiltTable();
  uint8_t best = 0;
  size_t bestLength = 0, bestUnlettered = size_t(-1);
  std::string rest;
  for (uint8_t drive = 1; drive <= DriveCount; ++drive) {
    const std::string& root = table.Drives[drive - 1].Mount.MountPoint;
    if ((best == 0 || root.size() > bestLength) && host::PathBelow(hostPath, root, rest)) {
      best = drive;
      bestLength = root.size();
      below = rest;
    }
  }
  for (size_t i = 0; giveLetter && i < table.Unlettered.size(); ++i) {
    const std::string& root = table.Unlettered[i].MountPoint;
    if (root.size() > bestLength && host::PathBelow(hostPath, root, rest)) {
      bestUnlettered = i;
      bestLength = root.size();
      below = rest;
    }
  }
  if (bestUnlettered != size_t(-1)) {
    const uint8_t given = GiveLetter(bestUnlettered);
    if (given != 0) return given;
    host::PathBelow(hostPath, table.Drives[best - 1].Mount.MountPoint, below);
  }
  if (best != 0) table.Drives[best - 1].Needed = true;
  return best;
}

uint8_t FindCurrentDrive() {
  const std::string cwd = host::WorkingDirectory();
  std::string below;
  const uint8_t drive = cwd.empty() ? 0 : FindDriveOfHostPath(cwd, below, true);
  return drive != 0 ? drive : FirstHardDisk;
}

// The working directory in DOS names: each component by the name its
// directory gives it, or its own text upper-cased where that directory
// cannot be listed.
CurrentDirectory FindCurrentDirectory(const std::string& root) {
  const std::string cwd = host::WorkingDirectory();
  // A removed working directory has no path: names are still looked up in
  // it, but it is not the root.
  if (cwd.empty()) return {"", 0, true, false};
  std::string below;
  if (!host::PathBelow(cwd, root, below)) return {"", 0, false};
  CurrentDirectory current{"", 0, true};
  Listing dir = OpenListing(root, 0);
  for (std::string_view component : SplitComponents(below, host::PathSeparator())) {
    if (component.empty()) continue;
    const HostEntry* found = nullptr;
    if (dir && ReadEntries(*dir))
      for (const HostEntry& e : dir->Entries)
        if (HostNameOf(*dir, e) == component) found = &e;
    // In a directory that cannot be listed, its own text names it.
    if (dir && !found) NoteTypedName(*dir, component);
    current.DosText += '\\';
    current.DosText += found ? std::string(found->DosName()) : UpperDos(HostToDos(component, '_'));
    ++current.Depth;
    dir = !dir ? nullptr : found ? OpenChildListing(dir, *found, true) : OpenChildListingByName(dir, component);
  }
  return current;
}

}  // namespace

uint8_t DriveOfLetter(char letter) {
  letter = UpperLetter(letter);
  return letter >= 'A' && letter <= 'Z' ? uint8_t(letter - 'A' + 1) : 0;
}

char LetterOfDrive(uint8_t drive) { return char('@' + drive); }

uint8_t DriveOfHostRoot() {
  std::string below;
  return DriveOfHostPath(host::RootPath(), below);
}

const std::string& DriveHostRoot(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  return record ? record->Mount.MountPoint : NotReady;
}

uint8_t DriveOfHostPath(const std::string& hostPath, std::string& below) {
  const uint8_t drive = FindDriveOfHostPath(hostPath, below, true);
  return drive != 0 ? drive : FirstHardDisk;
}

const CurrentDirectory& CurrentDirectoryOf(uint8_t drive) {
  DriveRecord& record = *RecordOf(drive);
  if (!record.CurrentKnown) {
    record.Current = drive == CurrentDrive() ? FindCurrentDirectory(record.Mount.MountPoint) : CurrentDirectory{};
    record.CurrentKnown = true;
  }
  return record.Current;
}

Listing OpenCurrentListing(uint8_t drive) {
  const CurrentDirectory& current = CurrentDirectoryOf(drive);
  if (current.Working) return ListingOfHostDir(host::OpenWorkingDirectory(), current.Depth);
  return OpenListing(DriveHostRoot(drive), 0);
}

std::string DriveLabelName(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  if (!record || record->Mount.MountPoint.empty()) return "";
  const std::string& given = record->GivenLabel;
  // As DOS's search gives a volume-label entry: an 11-character field, its
  // name part and its extension part each without trailing blanks, joined by
  // a dot when the extension part is not empty.
  std::string field = UpperDos(HostToDos(given.empty() ? host::ReadVolumeLabel(record->Mount) : given, '_'));
  field.resize(11, ' ');
  const auto withoutTrailingBlanks = [](std::string part) {
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  const std::string name = withoutTrailingBlanks(field.substr(0, 8));
  const std::string extension = withoutTrailingBlanks(field.substr(8));
  return extension.empty() ? name : name + "." + extension;
}

std::vector<DriveSummary> ListDrives() {
  std::vector<DriveSummary> drives;
  for (uint8_t drive = 1; drive <= DriveCount; ++drive) {
    const DriveRecord& record = *RecordOf(drive);
    if (record.Mount.MountPoint.empty()) continue;
    // The label as the report shows it, without the dot its entry has.
    std::string label = DriveLabelName(drive);
    if (label.size() > 8 && label[8] == '.') label.erase(8, 1);
    drives.push_back({LetterOfDrive(drive), HostToDos(record.Mount.MountPoint, '_'), HostToDos(record.Mount.Type, '_'),
                      std::move(label), DriveTotalBytes(drive)});
  }
  return drives;
}

bool CurrentDirectoryKnown() { return CurrentDirectoryOf(CurrentDrive()).Known; }

uint8_t CurrentDrive() {
  DriveTable& table = BuiltTable();
  if (table.Current == 0) table.Current = FindCurrentDrive();
  return table.Current;
}

namespace {

host::Volume VolumeOf(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  return record ? host::ReadVolume(record->Mount.MountPoint) : host::Volume{};
}

}  // namespace

namespace {

// `count` units of `size` bytes, held at the largest signed 64-bit value: a
// file system may report more blocks than that ("unlimited" as 2^64 - 1).
int64_t HeldBytes(uint64_t count, uint64_t size) {
  constexpr uint64_t most = uint64_t(INT64_MAX);
  return size != 0 && count > most / size ? INT64_MAX : int64_t(count * size);
}

uint64_t ClusterBytesOf(const host::Volume& v) { return v.ClusterBytes != 0 ? v.ClusterBytes : v.FragmentBytes; }

}  // namespace

int64_t DriveTotalBytes(uint8_t drive) {
  const host::Volume v = VolumeOf(drive);
  return v.Ready ? HeldBytes(v.Blocks, v.FragmentBytes) : -1;
}

int64_t DriveFreeBytes(uint8_t drive) {
  const host::Volume v = VolumeOf(drive);
  return v.Ready ? HeldBytes(v.AvailableBlocks, v.FragmentBytes) : -1;
}

DriveGeometry ReadDriveGeometry(uint8_t drive) {
  const host::Volume v = VolumeOf(drive);
  DriveGeometry g;
  if (!v.Ready) {
    g.SectorsPerCluster = 65535;
    return g;
  }
  // Clusters are the bytes over the cluster, so that they agree with the
  // bytes shown beside them, also where those were held at their limit.
  const uint64_t cluster = ClusterBytesOf(v);
  if (cluster != 0) {
    g.AvailableClusters = uint64_t(HeldBytes(v.AvailableBlocks, v.FragmentBytes)) / cluster;
    g.TotalClusters = uint64_t(HeldBytes(v.Blocks, v.FragmentBytes)) / cluster;
  }
  g.BytesPerSector = v.SectorBytes;
  g.SectorsPerCluster = std::max<uint64_t>(1, v.SectorBytes != 0 ? cluster / v.SectorBytes : 0);
  return g;
}

void MapDrive(char letter, const std::string& hostRoot, const std::string& label) {
  DriveRecord* record = RecordOf(DriveOfLetter(letter));
  if (!record) return;
  record->Mount = host::Mount{hostRoot, "", "", 0, true};
  record->GivenLabel = label;
  // The working directory may now lie on another drive.
  TableOf().Current = 0;
  for (DriveRecord& r : TableOf().Drives) r.CurrentKnown = false;
}
