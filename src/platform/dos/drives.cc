// Drives: the letters and roots the host gives; letters without a root are
// not ready. A file system the host gives no letter is a directory of the
// drive that holds it, until the run needs it: the host then tells the letter
// it takes.
#include "platform/dos/drives.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/path_text.h"
#include "platform/program/world.h"
#include "platform/dos/dos_testing.h"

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
  std::vector<host::Mount> Unlettered;  // file systems without a letter, in the host's order
  uint8_t Current = 0;                // 0 until it is looked for
};

namespace {

DriveTable& TableOf() { return WorldPart(World().Drives); }

const std::string NotReady;

DriveTable& BuiltTable() {
  DriveTable& Table = TableOf();
  if (Table.Built) return Table;
  Table.Built = true;
  for (host::Drive& drive : host::ReadDrives()) {
    const uint8_t number = DriveOfLetter(drive.Letter);
    if (number == 0) {
      Table.Unlettered.push_back(std::move(drive.Root));
    } else if (Table.Drives[number - 1].Mount.MountPoint.empty()) {
      Table.Drives[number - 1].Mount = std::move(drive.Root);
    }
  }
  return Table;
}

DriveRecord* RecordOf(uint8_t drive) {
  return drive >= 1 && drive <= DriveCount ? &BuiltTable().Drives[drive - 1] : nullptr;
}

// The letter a needed file system without one takes, as the host gives it;
// the file system that held that letter becomes a directory of its holder.
uint8_t GiveLetter(size_t unlettered) {
  DriveTable& Table = TableOf();
  bool needed[DriveCount];
  for (uint8_t drive = 1; drive <= DriveCount; ++drive) needed[drive - 1] = Table.Drives[drive - 1].Needed;
  const uint8_t drive = DriveOfLetter(host::LetterForNeededDrive(needed));
  if (drive == 0 || needed[drive - 1]) return 0;
  DriveRecord& record = Table.Drives[drive - 1];
  host::Mount taken = std::move(Table.Unlettered[unlettered]);
  Table.Unlettered.erase(Table.Unlettered.begin() + std::ptrdiff_t(unlettered));
  if (!record.Mount.MountPoint.empty()) Table.Unlettered.push_back(std::move(record.Mount));
  record = DriveRecord{};
  record.Mount = std::move(taken);
  record.Needed = true;
  Table.Current = 0;
  for (DriveRecord& r : Table.Drives) r.CurrentKnown = false;
  return drive;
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
    if (best != 0) host::PathBelow(hostPath, table.Drives[best - 1].Mount.MountPoint, below);
  }
  if (best != 0) table.Drives[best - 1].Needed = true;
  return best;
}

// Where the working directory lies on no drive: the first hard disk where it
// is ready, else the first drive that is.
uint8_t FirstReadyDrive() {
  constexpr uint8_t FirstHardDisk = 3;  // after the two diskette drives
  const DriveTable& table = TableOf();
  if (!table.Drives[FirstHardDisk - 1].Mount.MountPoint.empty()) return FirstHardDisk;
  for (uint8_t drive = 1; drive <= DriveCount; ++drive)
    if (!table.Drives[drive - 1].Mount.MountPoint.empty()) return drive;
  return FirstHardDisk;
}

uint8_t FindCurrentDrive() {
  const std::string cwd = host::WorkingDirectory();
  std::string below;
  const uint8_t drive = cwd.empty() ? 0 : FindDriveOfHostPath(cwd, below, true);
  return drive != 0 ? drive : FirstReadyDrive();
}

// The working directory in DOS names: each component by the name its
// directory gives it, or its own text upper-cased where that directory
// cannot be listed.
CurrentDirectory FindCurrentDirectory(const std::string& root, const std::string& cwd, bool working) {
  // A removed working directory has no path: names are still looked up in
  // it, but it is not the root.
  if (cwd.empty()) return working ? CurrentDirectory{"", 0, true, false, ""} : CurrentDirectory{};
  std::string below;
  if (!host::PathBelow(cwd, root, below)) return {"", 0, false, true, ""};
  CurrentDirectory current{"", 0, working, true, ""};
  if (!working) current.HostPath = cwd;
  Listing dir = OpenListing(root, 0);
  for (const std::string& component : host::SplitHostPath(below, false).Components) {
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
    // A directory the host keeps for another drive that is gone leaves its root.
    if (!working && !dir) return {};
  }
  return current;
}

}  // namespace

uint8_t DriveOfLetter(char letter) {
  letter = UpperLetter(letter);
  return letter >= 'A' && letter <= 'Z' ? uint8_t(letter - 'A' + 1) : 0;
}

char LetterOfDrive(uint8_t drive) { return char('@' + drive); }

const std::string& DriveHostRoot(uint8_t drive) {
  const DriveRecord* record = RecordOf(drive);
  return record ? record->Mount.MountPoint : NotReady;
}

uint8_t DriveOfHostPath(const std::string& hostPath, std::string& below) {
  const uint8_t drive = FindDriveOfHostPath(hostPath, below, true);
  return drive != 0 ? drive : FirstReadyDrive();
}

const CurrentDirectory& CurrentDirectoryOf(uint8_t drive) {
  DriveRecord& record = *RecordOf(drive);
  if (!record.CurrentKnown) {
    const std::string& root = record.Mount.MountPoint;
    record.Current = drive == CurrentDrive() ? FindCurrentDirectory(root, host::WorkingDirectory(), true)
                     : root.empty()          ? CurrentDirectory{}
                                             : FindCurrentDirectory(root, host::DriveDirectory(LetterOfDrive(drive)), false);
    record.CurrentKnown = true;
  }
  return record.Current;
}

Listing OpenCurrentListing(uint8_t drive) {
  const CurrentDirectory& current = CurrentDirectoryOf(drive);
  if (current.Working) return ListingOfHostDir(host::OpenWorkingDirectory(), current.Depth);
  if (current.Depth > 0) return OpenListing(current.HostPath, current.Depth);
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
