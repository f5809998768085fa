// Host directories as the DOS view lists them: the entries of one directory,
// their DOS names and, once asked for, their attributes, size and time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct HostEntry {
  std::string_view HostName;  // in its listing's name store, with a NUL after it
  std::string DosName;
  bool Statted = false;
  bool Gone = false;  // vanished or unreadable when it was looked at
  uint8_t Attr = 0;
  int64_t Size = 0;
  int64_t ModifyTime = 0;  // seconds since the epoch
  uint64_t Device = 0, Inode = 0;
};

struct DirListing {
  std::shared_ptr<DirListing> Parent;
  std::string HostName;  // the name in Parent, or the whole host path without one
  bool Follow = true;    // how it is reopened: through links or never
  int Fd = -1;
  uint64_t Device = 0, Inode = 0;
  int64_t ModifyTime = 0;  // the directory's own, seen when it was opened
  int Depth = 0;  // 0 for a drive root
  bool EntriesRead = false;
  std::vector<HostEntry> Entries;  // in bytewise order of host names
  std::unique_ptr<char[]> NameStore;  // the entries' host names, each ended by a NUL
  uint64_t LastUse = 0;
  ~DirListing();
};

using Listing = std::shared_ptr<DirListing>;

// The directory at a host path, through links; null when it cannot be opened.
Listing OpenHostDirectory(const std::string& hostPath, int depth);
// A directory entry of `parent`. Without `follow` the entry must be a real
// directory and still the one the listing saw (device and inode).
Listing OpenChildDirectory(const Listing& parent, const HostEntry& entry, bool follow);
// The modification time of the directory's parent ("..").
int64_t ParentModifyTime(DirListing& listing);
// The parent of a directory ("..") on the host.
Listing OpenParentDirectory(const Listing& listing);

// Reads the entries and names them, once; false when it cannot be read.
bool ReadEntries(DirListing& listing);
// Fills the entry's attributes; false when it is gone.
bool StatEntry(DirListing& listing, HostEntry& entry);
// The listing's open descriptor, reopened if it had to be closed; -1 if gone.
int ListingFd(DirListing& listing);
