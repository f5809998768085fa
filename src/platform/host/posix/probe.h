// What libblkid knows of a device or image file: its cache, read and never
// written, and a probe. A source is looked at with O_PATH first; only a block
// device or a regular file is ever opened, and only for reading.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace host {

struct Mount;

// Whether `source` is a block device or a regular file, and its facts.
bool SourceIsDeviceOrImage(const std::string& source, struct stat& st);
// A value ("LABEL", "TYPE") that libblkid's cache holds for the block device
// `source`, found without a probe or a check of the device; "" when it holds
// none.
std::string CachedSourceValue(const std::string& source, const char* value);
// A superblock value ("LABEL", "TYPE") of the file system on `source`, where
// it may be read; "" when there is none or it cannot be read. FUSE file
// systems such as ntfs-3g give the kernel no label or type of the volume.
std::string ProbeSource(const std::string& source, const char* value);

// Whether the mount's source is what its file system reads, so that its
// label, sector and cluster may be taken from it: a block device whose number
// is the mount's own; for a file system whose files carry an anonymous device
// number (btrfs, ntfs-3g), a device or image that holds that file system, as
// the probe or the cache tells. A tmpfs or overlay whose source text names a
// device or an image takes nothing from it.
bool SourceIsWhatItReads(const Mount& mount);
// The cluster of an ext4 file system with bigalloc on the mount's source, in
// bytes; 0 where it has none or the source cannot be read.
uint64_t BigallocClusterBytes(const Mount& mount);

}  // namespace host
