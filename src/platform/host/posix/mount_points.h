// The mount points the mount table knows, by the directory that holds them
// and their name there, so that a walk learns what is a mount point without
// asking the mounted file system (a FUSE server that stopped answering would
// hang that question for ever).
#pragma once

#include <cstdint>

#include "platform/host/files.h"

namespace host {

// One mount of the table, by the identity the kernel gives it (mountinfo's
// mount ID) and its parent's.
struct MountIdentity {
  uint64_t Id = 0, Parent = 0;
  // Mounted at or below the mount point of a later mount on the same parent,
  // or on such a mount: no path reaches it.
  bool Hidden = false;
};

bool IsKnownMountPoint(const FileId& directory, const char* name);
// Reads the mount table's points now, before other threads ask.
void LearnMountPoints();

}  // namespace host
