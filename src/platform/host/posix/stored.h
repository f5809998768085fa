// The DOS attributes files keep on the host: user.DOSATTRIB everywhere, the
// NTFS attribute word on NTFS volumes, the FAT attribute byte on vfat.
#pragma once

#include <cstdint>

namespace host {

struct Facts;

// Where an entry is: its name in the directory `DirFd` is open on (as the
// scan `Serial`, 0 for none), or, where `Name` is "", the entry itself, held
// as a path (O_PATH) by `DirFd`.
struct EntryPlace {
  int DirFd = -1;
  uint64_t Serial = 0;
  const char* Name = "";
};

// Reads the stored attributes of the entry at `at` into `facts` (whose type
// and device are known), relative to its directory so that no path length
// applies.
void ReadStoredAttributes(const EntryPlace& at, Facts& facts);
// Learns which volumes keep attributes of their own kind now, before other
// threads ask.
void LearnStoreKinds();

}  // namespace host
