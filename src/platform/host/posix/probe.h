// What libblkid finds by a probe of a device or image file.
#pragma once

#include <string>

namespace host {

// A superblock value ("LABEL", "TYPE") of the file system on `source`, where
// it may be read; "" when there is none or it cannot be read. FUSE file
// systems such as ntfs-3g give the kernel no label or type of the volume.
std::string ProbeSource(const std::string& source, const char* value);

}  // namespace host
