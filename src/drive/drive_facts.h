// Drive facts: the used share, the cluster geometry and the volume label.
#pragma once

#include <cstdint>

// DriveTotalBytes minus DriveFreeBytes, subtracted before any conversion.
int64_t UsedBytes(uint8_t drive);
// The cluster geometry of `drive` as ReadDriveGeometry gives it.
void QueryDriveGeometry(uint8_t drive, uint64_t& availableClusters, uint64_t& totalClusters,
                        uint64_t& sectorsPerCluster, uint64_t& bytesPerSector);
// Leaves the label of the run's drive, or "None", in TargetEntry's name; the
// first dot of the 8.3 name the search delivers is taken out.
void FindVolumeLabel();
