// Mounts by the identity the kernel gives them (mountinfo's mount ID, which
// statx reports as STATX_MNT_ID), and what is asked of the mounts the run
// does not use. A walk tells another drive's root by its mount identity,
// never by asking the file systems above or below it; a question that must be
// put to a file system the run does not use (where a link into it leads) is
// put with a bound, so that a FUSE server or a network that stopped answering
// holds it up for that bound at most.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// One mount of the table, by identity.
struct MountIdentity {
  uint64_t Id = 0, Parent = 0;
  // Mounted at or below the mount point of a later mount on the same parent,
  // or on such a mount: no path reaches it.
  bool Hidden = false;
};
// The mount the table shows on top at `point`; null where there is none.
const MountIdentity* IdentityOfMountAt(const std::string& point);
const MountIdentity* IdentityOfMount(uint64_t id);

// Whether the link `name` in the directory `fd`, on the mount `mount` (0
// where unknown), leads to a directory. Where its way stays on that mount it
// is resolved there; where it leaves it, it is resolved with a bound, and
// false (a link to a file) where the answer did not come in time or a mount
// on the way gave none before.
bool LinkLeadsToDirectory(int fd, uint64_t mount, const char* name);

// Whether the mount point `point` of a mount on `parent` is a directory, its
// path looked up with a bound; false where no answer came in time, when
// `parent` is given up.
bool AskMountPointIsDirectory(const std::string& point, uint64_t parent, bool& directory);

}  // namespace host
