// What the directory table and the scans share: the facts of one entry and
// the names of one directory, read through a descriptor on any thread.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/host/files.h"

namespace host {

inline FileId IdentityOfStatx(const struct statx& st) {
  return {uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino};
}

// The facts of `name` in the directory `fd` whose identity is `directory`,
// on the mount `mount` (0 where unknown), opened as the scan `serial` (0 for
// none). Another mount's root is told by its mount identity, with the
// attributes the kernel holds, so that nothing is asked of the file system
// mounted there.
bool StatEntryAt(int fd, const FileId& directory, uint64_t mount, uint64_t serial, const char* name, Facts& facts);
// The names of the directory `fd` from its descriptor's position on.
bool ReadNamesAt(int fd, NameSink& sink);

}  // namespace host
