// What the fake host's calls and the machine's procedures share: lookups and
// path resolution in the tree, as POSIX does them. Every procedure here
// expects the machine's TreeLock to be held by the caller.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/fake/state.h"

namespace fake {

// How many links a resolution follows before it gives up, as Linux does.
constexpr int LinkLimit = 40;

// The time the next change is stamped with.
int64_t Tick(Machine& machine);
const NodeRef& MachineRoot(const Machine& machine);
// The file system a node belongs to; null for a node of none (never).
FileSystem* FileSystemOf(Machine& machine, const Node& node);

// The entry `name` of the directory `dir` as a lookup sees it: the root of a
// file system mounted over it (then `covered`), else the entry. Null when
// there is none; permissions are the caller's to check.
NodeRef Child(const Node& dir, std::string_view name, bool& covered);
// The directory ".." leads to from `dir`: its parent, the directory its
// mount point is in for a mounted root, itself for the machine's root; null
// for a directory that was removed.
NodeRef DotDot(const Machine& machine, const NodeRef& dir);

// Resolves `path` from `start` (an absolute path from the machine's root)
// as a process without privileges would: every directory on the way must
// allow searching. The last component is followed through links when
// `followLast`; a path that ends in "/" must lead to a directory. Null when
// it leads nowhere.
NodeRef Resolve(const Machine& machine, const NodeRef& start, std::string_view path, bool followLast, bool checked,
                int& linksLeft);
// The same from the working directory, `checked` for the program and not for
// the test that shapes the tree.
NodeRef ResolvePath(const Machine& machine, std::string_view path, bool followLast, bool checked);

// The absolute path of a directory; "" when it was removed.
std::string PathOfDirectory(const Machine& machine, const NodeRef& dir);

// What host::StatEntry tells of `entry`, named `name` in `dir`.
host::Facts FactsOf(Machine& machine, const NodeRef& dir, const NodeRef& entry, std::string_view name, bool covered);

// Seconds from nanoseconds, rounding down.
inline int64_t SecondsOf(int64_t ns) { return ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000); }

}  // namespace fake
