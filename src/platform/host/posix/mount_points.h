// The mount points the mount table knows, by the directory that holds them
// and their name there, so that a walk learns what is a mount point without
// asking the mounted file system (a FUSE server that stopped answering would
// hang that question for ever).
#pragma once

#include "platform/host/files.h"

namespace host {

bool IsKnownMountPoint(const FileId& directory, const char* name);
// Reads the mount table's points now, before other threads ask.
void LearnMountPoints();

}  // namespace host
