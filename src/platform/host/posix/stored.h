// The DOS attributes files keep on the host: user.DOSATTRIB everywhere, the
// NTFS attribute word on NTFS volumes, the FAT attribute byte on vfat.
#pragma once

#include <cstdint>

namespace host {

struct Facts;

// Reads the stored attributes of the entry `name` of the directory `dirFd`
// into `facts` (whose type and device are known), relative to the directory
// so that no path length applies; where `name` is "", of the entry `dirFd`
// holds as a path (O_PATH).
void ReadStoredAttributes(int dirFd, const char* name, Facts& facts);
// Learns which volumes keep attributes of their own kind now, before other
// threads ask.
void LearnStoreKinds();

}  // namespace host
