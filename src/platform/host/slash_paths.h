// The rules of host paths that more than one host writes alike: components
// split at a separator (a typed path also at the other slash), a directory
// joined with a name, and the part of a path below a directory. POSIX paths
// are these with '/' and the root "/"; a host with drive letters uses them
// with '\' below a root such as "X:\". Portable code: no host's calls.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/files.h"

namespace host {

// `path` split after its first `at` characters, the start `start`: at
// `separator`, and where `typed` also at the other of '/' and '\'. A
// separator at the end closes the last component rather than opening one.
PathParts SplitPathAfter(std::string_view path, std::string start, size_t at, char separator, bool typed);
// A POSIX path: "/" its start when it has one.
PathParts SplitSlashPath(std::string_view path, bool typed);
// `directory` and `name` with one `separator` between them.
std::string JoinPathWith(std::string_view directory, std::string_view name, char separator);
// The part of `path` below `directory`, component-wise (a directory that
// ends in its separator, a root, holds everything that starts with it),
// without separators at its end; false where it is not below it.
bool PathBelowWith(std::string_view path, std::string_view directory, char separator, std::string& below);

}  // namespace host
