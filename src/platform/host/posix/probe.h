// What libblkid knows of a device or image file: its cache, read and never
// written, and a probe. A source is looked at with O_PATH first; only a block
// device or a regular file is ever opened, and only for reading.
#pragma once

#include <string>
#include <sys/stat.h>

namespace host {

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

}  // namespace host
