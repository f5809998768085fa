// Listings of host directories: sorted host names, their DOS names, and the
// attribute bytes of the DOS view.
#include "platform/listing.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"

namespace {

// One namer for every listing: its scratch room serves directory after directory.
DosNamer Namer;

// Host names typed exactly, by the directory they were typed in.
struct TypedName {
  // An identity rather than a path, so that another listing of the same directory finds the name
  // too.
  HostIdentity Directory;
  std::string HostName;
};

struct TypedNameList {
  std::vector<TypedName> Names;
};

TypedNameList Typed;

// The entries of a directory that cannot be read: the names typed in it that
// exist, each named by its own text.
bool ReadTypedEntries(DirListing& listing) {
  const HostIdentity identity = IdentityOf(*listing.Host);
  std::string store;
  std::vector<size_t> offsets;
  for (const TypedName& typed : Typed.Names) {
    HostFacts facts;
    // A typed name counts only if the host finds it now, so one mistyped or since deleted makes no
    // entry.
    if (!(typed.Directory == identity) || !StatHostEntry(*listing.Host, typed.HostName.c_str(), facts)) continue;
    offsets.push_back(store.size());
    store.append(typed.HostName.c_str(), typed.HostName.size() + 1);
  }
  // With nothing to show, the read counts as failed and EntriesRead stays false, so a name noted
  // later can still make the next call succeed.
  if (offsets.empty()) return false;
  listing.Names.Store = std::make_unique<char[]>(store.size());
  std::copy(store.begin(), store.end(), listing.Names.Store.get());
  listing.Entries.resize(offsets.size());
  // `longfilename.text` ends up as LONGFILE.TEX: eight characters of the base, then the dot and
  // three more.
  for (size_t i = 0; i < offsets.size(); ++i) {
    HostEntry& entry = listing.Entries[i];
    entry.HostName = listing.Names.Store.get() + offsets[i];
    // Its DOS name is not known: the name as typed, cut as DOS cuts a name.
    entry.DosName = CutToDosName(UpperDos(HostToDos(entry.HostName, '_')));
  }
  listing.EntriesRead = true;
  return true;
}

Listing ListingOf(HostDirRef host, Listing parent, int depth) {
  // Lets callers pass on the result of an open unchecked; a failed one comes out as a null
  // listing.
  if (!host) return nullptr;
  auto listing = std::make_shared<DirListing>();
  listing->Host = std::move(host);
  listing->Parent = std::move(parent);
  listing->Depth = depth;
  return listing;
}

uint8_t AttributesOf(std::string_view name, const HostFacts& facts) {
  uint8_t attr = 0;
  switch (facts.Type) {
    case HostType::Directory: attr = facts.MountRoot ? DirectoryBit | LinkBit : DirectoryBit; break;
    case HostType::Regular: attr = ArchiveBit; break;
    case HostType::Link: attr = facts.LinkToDirectory ? LinkBit | DirectoryBit : LinkBit; break;
    case HostType::Special: attr = SystemBit; break;
  }
  // Write permission is not looked at for a link: `.cache` linking to a directory gets LinkBit,
  // DirectoryBit and HiddenBit, whatever its mode.
  if (facts.Type != HostType::Link && !facts.OwnerCanWrite) attr |= ReadOnlyBit;
  if (!name.empty() && name[0] == '.') attr |= HiddenBit;
  return attr;
}

}  // namespace

Listing OpenListing(const std::string& hostPath, int depth) {
  return ListingOf(OpenHostDirectory(hostPath), nullptr, depth);
}

Listing ListingOfHostDir(HostDirRef host, int depth) { return ListingOf(std::move(host), nullptr, depth); }

Listing OpenChildListingByName(const Listing& parent, std::string_view name) {
  // A string_view need not end in a NUL, so the name is copied to get a C string.
  const std::string text(name);
  return ListingOf(OpenHostChild(parent->Host, text.c_str(), true, HostIdentity{}), parent, parent->Depth + 1);
}

void NoteTypedName(const DirListing& dir, std::string_view hostName) {
  Typed.Names.push_back({IdentityOf(*dir.Host), std::string(hostName)});
}

// The entry's identity is filled by StatEntry, so look at the entry first when links are not to be
// followed.
Listing OpenChildListing(const Listing& parent, const HostEntry& entry, bool follow) {
  return ListingOf(OpenHostChild(parent->Host, entry.HostName.data(), follow, entry.Identity), parent,
                   parent->Depth + 1);
}

// A parent opened here is not stored in `listing`, so without a Parent each call opens it again.
Listing OpenParentListing(const Listing& listing) {
  if (listing->Depth == 0) return nullptr;
  if (listing->Parent) return listing->Parent;
  return ListingOf(OpenHostParent(listing->Host), nullptr, listing->Depth - 1);
}

int64_t ParentModifyTime(DirListing& listing) {
  if (listing.Parent) return ModifyTimeOf(*listing.Parent->Host);
  return ParentModifyTimeOf(*listing.Host);
}

bool ReadEntries(DirListing& listing) {
  if (listing.EntriesRead) return true;
  if (!ReadHostNames(*listing.Host, listing.Names)) return ReadTypedEntries(listing);
  std::vector<std::string_view>& names = listing.Names.Names;
  // Must come before naming, since aliases are numbered in the order the namer is given.
  std::sort(names.begin(), names.end());
  std::vector<std::string> dosNames;
  Namer.Name(names, dosNames);
  listing.Entries.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    listing.Entries[i].HostName = names[i];
    listing.Entries[i].DosName = std::move(dosNames[i]);
  }
  // Swapped rather than cleared, since clear() would keep the room; the views do not own their
  // characters, so the entries' copies stay good.
  std::vector<std::string_view>().swap(names);  // the entries hold them now
  listing.EntriesRead = true;
  return true;
}

bool StatEntry(DirListing& listing, HostEntry& entry) {
  if (entry.Statted) return !entry.Gone;
  // Marked before asking, so that a failure is remembered as well and later calls answer from
  // Gone.
  entry.Statted = true;
  HostFacts facts;
  if (!StatHostEntry(*listing.Host, entry.HostName.data(), facts)) {
    entry.Gone = true;
    return false;
  }
  entry.Attr = AttributesOf(entry.HostName, facts);
  entry.Size = facts.Type == HostType::Regular ? facts.Size : 0;
  entry.ModifyTime = facts.ModifyTime;
  entry.Identity = facts.Identity;
  return true;
}

bool HostNameMatches(const HostEntry& entry, std::string_view upperName) {
  bool lost = false;
  const std::string converted = HostToDos(entry.HostName, '_', &lost);
  // A lost character turns into `_`; without this test the name could match a text that really has
  // an underscore there.
  return !lost && UpperDos(converted) == upperName;
}

HostEntry* FindEntry(DirListing& dir, std::string_view upperName, size_t hint) {
  if (!ReadEntries(dir)) return nullptr;
  // The default hint, the largest size_t, fails the bounds check and leads straight to the search.
  if (hint < dir.Entries.size() && dir.Entries[hint].DosName == upperName) return &dir.Entries[hint];
  for (HostEntry& e : dir.Entries)
    if (e.DosName == upperName) return &e;
  // Host names come second, so one entry's DOS name wins over another's host name.
  // LONGFILENAME.TXT is too long to be a DOS name and can be found only here.
  for (HostEntry& e : dir.Entries)
    if (HostNameMatches(e, upperName)) return &e;
  return nullptr;
}
