// Drive facts: the used share, the cluster geometry and the volume label.
#pragma once

#include <cstdint>

// DriveTotalBytes minus DriveFreeBytes, subtracted before any conversion.
int64_t UsedBytes(uint8_t drive);
// Available clusters, total clusters, sectors per cluster, bytes per sector.
void QueryDriveGeometry(uint8_t drive, uint64_t& first, uint64_t& second, uint64_t& third, uint64_t& fourth);
// Leaves the label of the target's drive, or "None", in TargetEntry's name.
void FindVolumeLabel();
