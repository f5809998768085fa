// Host directories as the DOS view lists them: the entries of one directory,
// their DOS names and, when one is looked at, its attributes, size and time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/name_store.h"

// An entry: where its host name is, and its DOS name. Nothing else is kept
// for it; its facts are asked of the host when it is looked at.
using HostEntry = NamedEntry;

// What the host tells of an entry, in the DOS view.
struct EntryFacts {
  uint8_t Attr = 0;
  int64_t Size = 0;
  int64_t ModifyTime = 0;  // seconds since the epoch
  HostIdentity Identity;
};

// The names of one directory, read and named once and shared by every
// listing of it: its host names and its entries in bytewise order of them.
struct NameTable {
  HostIdentity Identity;
  int64_t Stamp = 0;  // the directory's modification time when it was read
  NameStore Store;
  std::unique_ptr<HostEntry[]> Entries;
  size_t Count = 0;
  size_t Bytes = 0;  // what the names and the entries take
};

struct DirListing {
  std::shared_ptr<DirListing> Parent;
  HostDirRef Host;
  int Depth = 0;  // 0 for a drive root
  std::shared_ptr<const NameTable> Names;  // once read
  std::span<const HostEntry> Entries;      // in bytewise order of host names
  // The entry looked at last, and what the host told of it: a walk enters
  // the directory it has just delivered without asking again, and checks it
  // against what the listing saw.
  const HostEntry* Looked = nullptr;
  bool LookedGone = false;
  EntryFacts LookedFacts;
};

using Listing = std::shared_ptr<DirListing>;

// The host name of an entry of `listing`; a NUL follows it.
inline std::string_view HostNameOf(const DirListing& listing, const HostEntry& entry) {
  return listing.Names->Store.ViewAt(entry.NameOffset);
}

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

// Reads the entries and names them, once a run for each directory as long
// as it stays unchanged: a directory named lately is reused. False when it
// cannot be read. A directory that can be searched but not read holds the
// entries whose host names were typed exactly, each named as typed and cut
// as DOS cuts a name.
bool ReadEntries(DirListing& listing);
// Makes a host name typed exactly an entry of that directory if it cannot be
// read.
void NoteTypedName(const DirListing& dir, std::string_view hostName);
// A host name equal to an upper-cased DOS text, case-blind; a name that lost
// characters on its way into CP437 never matches.
bool HostNameMatches(const DirListing& dir, const HostEntry& entry, std::string_view upperName);
// The entry of a directory a DOS text names: by DOS name, else by host name;
// `hint` is an entry likely to be it.
const HostEntry* FindEntry(DirListing& dir, std::string_view upperName, size_t hint = size_t(-1));
// The facts of an entry; null when it is gone.
const EntryFacts* StatEntry(DirListing& listing, const HostEntry& entry);
// Forgets the directories kept for reuse: a test starts afresh.
void ForgetFinishedListings();
