// What the directory table and the scans share: the facts of one entry and
// the names of one directory, read through a descriptor on any thread.
#pragma once

#include "platform/host_files.h"

// The facts of `name` in the directory `fd` whose identity is `directory`;
// a known mount point is told without asking it (and without `fd`).
bool StatEntryAt(int fd, const HostIdentity& directory, const char* name, HostFacts& facts);
// The names of the directory `fd` from its descriptor's position on.
bool ReadNamesAt(int fd, HostNameSink& sink);
