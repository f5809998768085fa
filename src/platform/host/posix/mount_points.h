// Mounts by the identity the kernel gives them (mountinfo's mount ID, which
// statx reports as STATX_MNT_ID), and what is asked of the mounts the run
// does not use. A walk tells another drive's root by its mount identity,
// never by asking the file systems above or below it; a question that must be
// put to a file system the run does not use (where a link into it leads, the
// figures and label of a drive in the drive table) is put with a bound, so
// that a FUSE server or a network that stopped answering holds it up for that
// bound at most.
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
  // Of a kind whose answers may stop coming (FUSE, network and cluster file
  // systems, automount points), rather than one of the kernel's own.
  bool MayStopAnswering = false;
};
// The mount the table shows on top at `point`; null where there is none.
const MountIdentity* IdentityOfMountAt(const std::string& point);
const MountIdentity* IdentityOfMount(uint64_t id);
// Whether the mount `id` is a FUSE file system, whose server may keep a name
// for no time at all: each call by name may then cost a lookup of its own.
bool AnswersEachLookup(uint64_t id);
// Whether a lookup in the mount `id` may wait for ever: it is of such a kind,
// or not in the table (mounted after the start, or of no known identity).
bool MayStopAnswering(uint64_t id);

// The run opened a directory of the mount `id`: what is asked of that mount
// is waited for, as the run waits on it anyway.
void NoteMountInUse(uint64_t id);
// Whether what is asked of the mount at `root` is waited for without a bound:
// the run uses it, or it is no mount of the table.
bool MayWaitOn(const std::string& root);

// Whether the link `name` in the directory `fd` leads to a directory. Its way is followed here as long as
// every lookup on it is put to a mount that cannot stop answering or that the
// run uses; from the first one that may stop answering on, it is followed
// with a bound, and false (a link to a file) where the answer did not come in
// time, a mount on the way gave none before, or the bound cannot be kept (no
// process or descriptor for it), or a break is pending.
bool LinkLeadsToDirectory(int fd, const char* name);

// What the program is about to do in the directory `fd` on the mount
// `mount`, for a file it can do without: look `name` up, open the directory
// `name` (the directory itself where that is "") and list it, or read the
// start of the file `name`. Where the mount may stop answering
// and the run does not use it, it is tried first with a bound: false where no
// answer came in time (or none came from that mount before), and the program
// then does without.
enum class Trial : uint8_t { LookUp, List, Read };
bool DirectoryAnswersInTime(int fd, uint64_t mount, const char* name, Trial trial);
// The same for opening the directory at the way `way` from `base` (a
// descriptor, or AT_FDCWD): the way is followed here while it stays on file
// systems that answer, and with a bound from the first one that may not, and
// a directory it reaches on one is opened and listed with a bound first.
bool WayAnswersInTime(int base, const char* way);

// What the mount at `root` tells of itself, asked with a bound: false where
// no answer came in time, or none came before from it or a mount above it.
struct RootFigures {
  uint64_t Blocks = 0, AvailableBlocks = 0, FragmentBytes = 0;
  uint64_t Device = 0;  // the device number its root carries
};
bool AskRootFigures(const std::string& root, RootFigures& figures);
// The label the kernel reports; `known` false where it reports none.
bool AskRootLabel(const std::string& root, std::string& label, bool& known);
// Whether the mount point `point` of a mount on `parent` is a directory, its
// path looked up with a bound; false where no answer came in time, when
// `parent` is given up.
bool AskMountPointIsDirectory(const std::string& point, uint64_t parent, bool& directory);

}  // namespace host
