// The procedures that shape a fake machine (platform/host/fake/state.h): its
// tree, its file systems and mounts, and its environment. They act as the
// owner of every file would, so permissions never stop them; the program's
// calls obey them. They take the tree's lock, so a test may call them while
// workers read ahead; the records they give (nodes, file systems) it changes
// directly only while no walk runs, or through Change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/host/fake/state.h"

namespace fake {

// The tree. Paths are host paths: absolute, or relative to the working
// directory; their last component is not followed through a link unless a
// procedure says so (Find when asked, SetWorkingDirectory, Attach). A
// procedure that makes an entry gives it, or null when the directory it
// goes in does not exist or already has the name; new entries carry the
// machine's time.
NodeRef MakeDirectory(Machine& machine, std::string_view path);
NodeRef MakeFile(Machine& machine, std::string_view path, std::string_view content);
NodeRef MakeLink(Machine& machine, std::string_view path, std::string_view target);
NodeRef MakeSpecial(Machine& machine, std::string_view path);
// `path` becomes another name of the file `existing`.
bool MakeHardLink(Machine& machine, std::string_view existing, std::string_view path);
// Makes an entry of `type` in `directory` without resolving a path, for
// trees of many entries; null when the name is taken.
NodeRef AddEntry(Machine& machine, const NodeRef& directory, std::string_view name, host::EntryType type);
// Removes a file, link, special file or empty directory.
bool Remove(Machine& machine, std::string_view path);
// Removes a directory and everything below it (or one entry of another kind).
bool RemoveTree(Machine& machine, std::string_view path);
// As POSIX rename: an existing file at `to` is replaced, an empty directory
// by a directory.
bool Rename(Machine& machine, std::string_view from, std::string_view to);
// The node at `path`; null when there is none.
NodeRef Find(Machine& machine, std::string_view path, bool followLast = false);
// Changes the node at `path` (not followed); its status stamp moves on.
// `change` runs under the tree's lock: it calls none of these procedures.
bool Change(Machine& machine, std::string_view path, const std::function<void(Node&)>& change);
// The absolute path of a directory; "" when it was removed.
std::string PathOf(Machine& machine, const NodeRef& directory);
bool SetWorkingDirectory(Machine& machine, std::string_view path);

// File systems and mounts. A new file system has an empty root, its own
// device number and the default figures.
FileSystem& MakeFileSystem(Machine& machine);
// Attaches `system` over the directory at `mountPoint` (which must exist) and
// adds it to the mount table.
bool Attach(Machine& machine, FileSystem& system, std::string_view mountPoint, std::string_view type,
           std::string_view source);
// Adds an entry to the mount table only: a kernel file system, a mount on a
// file, a mount of something the machine does not hold.
void AddTableEntry(Machine& machine, const host::Mount& mount);

// The environment.
void SetEnvironment(Machine& machine, std::string_view name, std::string_view value);
void UnsetEnvironment(Machine& machine, std::string_view name);

}  // namespace fake
