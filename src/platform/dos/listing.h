// Host directories as the DOS view lists them: the entries of one directory,
// their DOS names and, when one is looked at, its attributes, size and time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/names/entries.h"
#include "platform/host/files.h"
#include "platform/readahead/read_ahead.h"

struct DirListing {
  ~DirListing();
  std::shared_ptr<DirListing> Parent;
  host::DirRef Host;
  int Depth = 0;  // 0 for a drive root
  std::shared_ptr<const NameTable> Names;  // once read
  std::span<const HostEntry> Entries;      // in bytewise order of host names
  // The entry looked at last, and what the host told of it: a walk enters
  // the directory it has just delivered without asking again, and checks it
  // against what the listing saw.
  const HostEntry* Looked = nullptr;
  bool LookedGone = false;
  EntryFacts LookedFacts;
  // The same directory as read ahead of a walk, when it was.
  AheadHold Ahead;
};

using Listing = std::shared_ptr<DirListing>;

// The host name of an entry of `listing`; a NUL follows it.
inline std::string_view HostNameOf(const DirListing& listing, const HostEntry& entry) {
  return listing.Names->Store.ViewAt(entry.NameOffset);
}

// The directory at a host path, through links; null when it cannot be opened.
Listing OpenListing(const std::string& hostPath, int depth);
// A listing of a directory already open; null for none.
Listing ListingOfHostDir(host::DirRef host, int depth);
// A directory entry of `parent`. Without `follow` the entry must be a real
// directory and still the one the listing saw (device and inode).
Listing OpenChildListing(const Listing& parent, const HostEntry& entry, bool follow);
// The directory `name` of `parent`, found without listing `parent`.
Listing OpenChildListingByName(const Listing& parent, std::string_view name);
// The parent of a directory (".."), null above a drive root.
Listing OpenParentListing(const Listing& listing);
// The modification time of the directory's parent.
int64_t ParentModifyTime(DirListing& listing);

// Reads the entries and names them, once a run for each directory as long
// as it stays unchanged: a directory named lately is reused. False when it
// cannot be read. A directory that can be searched but not read holds the
// entries whose host names were typed exactly, each named as typed and cut
// as DOS cuts a name.
bool ReadEntries(DirListing& listing);
// The same for a directory a walk lists whole: its subdirectories are read
// ahead of the walk where the host can. False also for a directory that
// cannot be read, whatever names were typed in it.
bool ReadWalkedEntries(DirListing& listing);
// Makes a host name typed exactly an entry of that directory if it cannot be
// read.
void NoteTypedName(DirListing& dir, std::string_view hostName);
// A host name equal to an upper-cased DOS text, case-blind; a name that lost
// characters on its way into CP437 never matches.
bool HostNameMatches(const DirListing& dir, const HostEntry& entry, std::string_view upperName);
// The entry of a directory a DOS text names: by DOS name, else by host name;
// `hint` is an entry likely to be it.
const HostEntry* FindEntry(DirListing& dir, std::string_view upperName, size_t hint = size_t(-1));
// The facts of an entry; null when it is gone.
const EntryFacts* StatEntry(DirListing& listing, const HostEntry& entry);
