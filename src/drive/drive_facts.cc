// The used share, QueryDriveGeometry and FindVolumeLabel.
#include "drive/drive_facts.h"

#include <cstdint>
#include <string>

#include "driver/run_state.h"
#include "platform/dos/dos.h"

int64_t UsedBytes(uint8_t drive) { return DriveTotalBytes(drive) - DriveFreeBytes(drive); }

void QueryDriveGeometry(uint8_t drive, uint64_t& availableClusters, uint64_t& totalClusters,
                        uint64_t& sectorsPerCluster, uint64_t& bytesPerSector) {
  const DriveGeometry geometry = ReadDriveGeometry(drive);
  availableClusters = geometry.AvailableClusters;
  totalClusters = geometry.TotalClusters;
  sectorsPerCluster = geometry.SectorsPerCluster;
  bytesPerSector = geometry.BytesPerSector;
}

void FindVolumeLabel() {
  SearchRecord& entry = RunState.TargetEntry;
  const std::string pattern = std::string(1, char(0x40 + RunState.DriveNumber)) + ":\\*.*";
  FindFirstEntry(pattern, VolumeLabelBit, entry);
  while (SearchStatus == 0 && !(entry.Attr & VolumeLabelBit)) FindNextEntry(entry);
  if (SearchStatus != 0) entry.Name = "None";
  // Only the dot the 8.3 form puts after the eighth character: a label that
  // DOS can hold has no dot of its own, a host label's own dots stay.
  if (entry.Name.size() > 8 && entry.Name[8] == '.') entry.Name.erase(8, 1);
}
