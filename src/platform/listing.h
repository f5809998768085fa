// Host directories as the DOS view lists them: the entries of one directory,
// their DOS names and, once asked for, their attributes, size and time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

struct HostEntry {
  std::string_view HostName;  // in its listing's name store, with a NUL after it
  std::string DosName;
  bool Statted = false;
  bool Gone = false;  // vanished or unreadable when it was looked at
  uint8_t Attr = 0;
  int64_t Size = 0;
  int64_t ModifyTime = 0;  // seconds since the epoch
  HostIdentity Identity;
};

struct DirListing {
  std::shared_ptr<DirListing> Parent;
  HostDirRef Host;
  int Depth = 0;  // 0 for a drive root
  bool EntriesRead = false;
  HostNameList Names;
  std::vector<HostEntry> Entries;  // in bytewise order of host names
};

using Listing = std::shared_ptr<DirListing>;

// The directory at a host path, through links; null when it cannot be opened.
Listing OpenListing(const std::string& hostPath, int depth);
// A listing of a directory already open; null for none.
Listing ListingOfHostDir(HostDirRef host, int depth);
// A directory entry of `parent`. Without `follow` the entry must be a real
// directory and still the one the listing saw (device and inode).
Listing OpenChildListing(const Listing& parent, const HostEntry& entry, bool follow);
// The directory `name` of `parent`, found without listing `parent`.
Listing OpenChildListingByName(const Listing& parent, std::string_view name);
// The parent of a directory (".."), null above a drive root.
Listing OpenParentListing(const Listing& listing);
// The modification time of the directory's parent.
int64_t ParentModifyTime(DirListing& listing);

// Reads the entries and names them, once; false when it cannot be read.
// A directory that can be searched but not read holds the entries whose host
// names were typed exactly, each named as typed.
bool ReadEntries(DirListing& listing);
// A host name equal to an upper-cased DOS text, case-blind; a name that lost
// characters on its way into CP437 never matches.
bool HostNameMatches(const HostEntry& entry, std::string_view upperName);
// The entry of a directory a DOS text names: by DOS name, else by host name;
// `hint` is an entry likely to be it.
HostEntry* FindEntry(DirListing& dir, std::string_view upperName, size_t hint = size_t(-1));
// Makes a host name typed exactly an entry of that directory if it cannot be
// read.
void NoteTypedName(const DirListing& dir, std::string_view hostName);
// Fills the entry's attributes; false when it is gone.
bool StatEntry(DirListing& listing, HostEntry& entry);
