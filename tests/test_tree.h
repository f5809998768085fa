// Trees for the tests of the DOS view and the walk, built on the host the
// tests run on: real temporary directories (test_tree.cc) or the fake
// machine each test gets (fake/test_tree_fake.cc). A test written against
// these procedures builds into both test binaries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether the trees are the real host's files (false on the fake machine):
// a test of what only the real host has skips itself without them.
bool HostTreesAreReal();

// A fresh directory under TMPDIR (or /tmp); removed, whole, by RemoveTree.
std::string MakeTempDirectory();
void RemoveTree(const std::string& path);

void MakeDirectory(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& content);
// A file of `size` bytes that holds no data (sparse where the host can).
void WriteSparseFile(const std::string& path, int64_t size);
void SetModifyTime(const std::string& path, int64_t seconds);
// `path` becomes a symbolic link to `target`, or another name of the file
// `existing`.
void MakeLink(const std::string& target, const std::string& path);
void MakeHardLink(const std::string& existing, const std::string& path);
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path);
// `depth` directories named by `nameOf(level)`, each in the one before,
// from `base`, and in the last the file `fileName` holding `content`.
// Deeper than any path may be long.
void MakeDirectoryChain(const std::string& base, int depth, const std::function<std::string(int)>& nameOf,
                        const std::string& fileName, const std::string& content);

// The permission bits (0755); only the owner's count on the fake.
void SetMode(const std::string& path, unsigned mode);
// A directory that can be searched by exact names but not listed; an
// ordinary user's view (AsOrdinaryUser) on a host whose tests run as root.
void MakeUnlistable(const std::string& path);
// Stores the DOS attribute word for the host to find (user.DOSATTRIB on
// POSIX); false where the host keeps none.
bool StoreDosAttributes(const std::string& path, uint32_t attributes);
// A file, link, special file or empty directory.
void RemoveEntry(const std::string& path);
void RenameEntry(const std::string& from, const std::string& to);

// The process.
std::string RealPath(const std::string& path);
std::string WorkingDirectoryPath();  // "" when it has none
void ChangeWorkingDirectory(const std::string& path);
void SetEnvironmentValue(const std::string& name, const std::string& value);
void UnsetEnvironmentValue(const std::string& name);
// Local time is UTC.
void UseUtcZone();
// Runs `body` as a user without privileges (permissions apply to it even
// where the tests run as root: in a child process as "nobody" on POSIX) and
// gives what it returned.
bool AsOrdinaryUser(const std::function<bool()>& body);
// Whether permissions bind the user the tests run as (false for the
// superuser on POSIX, who reads a directory of mode 0).
bool PermissionsBindTheTests();
// Runs `body` where at most `limit` files may be open at once.
bool WithOpenFileLimit(unsigned limit, const std::function<bool()>& body);
// Runs `body` where at most `limit` threads may run at once, the test's own
// among them (on POSIX in a child process as "nobody", held to a limit of
// processes).
bool WithThreadLimit(unsigned limit, const std::function<bool()>& body);

// What statvfs tells of the file system that holds `path`.
struct HostVolumeFigures {
  uint64_t Blocks = 0, AvailableBlocks = 0, FragmentBytes = 0;
};
bool ReadHostVolume(const std::string& path, HostVolumeFigures& figures);

// The text of row `row` (1-25) of the screen model, trailing blanks removed.
std::string ScreenRowText(int row);
