// Listings of host directories: sorted host names, their DOS names, and the
// attribute bytes of the DOS view.
#include "platform/dos/listing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/names/dos_names.h"
#include "platform/names/entries.h"
#include "platform/readahead/read_ahead.h"
#include "platform/program/world.h"
#include "platform/dos/listing_testing.h"

// Host names typed exactly, by the directory they were typed in.
struct TypedName {
  host::FileId Directory;
  std::string HostName;
};

struct ListingMemory {
  // One namer for every listing: its scratch room serves directory after directory.
  DosNamer Namer;
  std::vector<TypedName> Typed;
  // The directories named lately, newest last. A run looks at a few of them
  // again and again (the target's directory for its existence, its own entry
  // and its tally; the information file's for its existence and its reading),
  // and names each once.
  std::vector<std::shared_ptr<const NameTable>> Recent;
};

namespace {

// How many directories named lately are kept for reuse, and how much of them
// while no listing uses them: a walk goes on to other directories, and what
// it has finished must not add up.
constexpr size_t KeptTables = 16;
constexpr size_t KeptIdleBytes = size_t(4) << 20;

ListingMemory& Memory() { return WorldPart(World().Listings); }

Listing ListingOf(host::DirRef host, Listing parent, int depth) {
  if (!host) return nullptr;
  auto listing = std::make_shared<DirListing>();
  listing->Host = std::move(host);
  listing->Parent = std::move(parent);
  listing->Depth = depth;
  return listing;
}

void Adopt(DirListing& listing, std::shared_ptr<const NameTable> table) {
  listing.Entries = std::span<const HostEntry>(table->Entries.get(), table->Count);
  listing.Names = std::move(table);
}

std::shared_ptr<NameTable> NameDirectory(host::Dir& dir) {
  return NameEntries(host::IdentityOf(dir), host::ChangeStampOf(dir), [&](host::NameSink& sink) { return host::ReadNames(dir, sink); },
                     Memory().Namer, CheckBreakInService);
}

// The entries of a directory that cannot be read: the names typed in it that
// exist, each named by its own text, cut as DOS cuts a name.
std::shared_ptr<NameTable> TypedEntries(host::Dir& dir) {
  const host::FileId identity = host::IdentityOf(dir);
  std::vector<std::string_view> names;
  for (const TypedName& typed : Memory().Typed) {
    host::Facts facts;
    if (typed.Directory == identity && host::StatEntry(dir, typed.HostName.c_str(), facts) &&
        std::find(names.begin(), names.end(), typed.HostName) == names.end())
      names.push_back(typed.HostName);
  }
  if (names.empty()) return nullptr;
  std::sort(names.begin(), names.end());
  auto table = std::make_shared<NameTable>();
  table->OnlyTyped = true;
  table->Count = names.size();
  table->Entries = std::make_unique<HostEntry[]>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    HostEntry& entry = table->Entries[i];
    if (!table->Store.Add(names[i], entry.NameOffset)) return nullptr;
    const std::string dosName = CutToDosName(UpperDos(HostToDos(names[i], '_')));
    std::memcpy(entry.DosText, dosName.data(), std::min(dosName.size(), sizeof entry.DosText));
  }
  table->Store.Finish();
  return table;
}

}  // namespace

DirListing::~DirListing() {
  if (Ahead) {
    // The walk's share of the names goes first, so that the directory is
    // given back whole by whoever frees it.
    Names.reset();
    Ahead.Reset();
  }
}

Listing ListingOfHostDir(host::DirRef host, int depth) { return ListingOf(std::move(host), nullptr, depth); }

Listing OpenChildListingByName(const Listing& parent, std::string_view name) {
  const std::string text(name);
  return ListingOf(host::OpenChild(parent->Host, text.c_str(), true, host::FileId{}), parent, parent->Depth + 1);
}

void NoteTypedName(DirListing& dir, std::string_view hostName) {
  Memory().Typed.push_back({host::IdentityOf(*dir.Host), std::string(hostName)});
  // What it held is read again with the new name.
  if (dir.Names && dir.Names->OnlyTyped) {
    dir.Names.reset();
    dir.Entries = {};
    dir.Looked = nullptr;
  }
}

bool HostNameMatches(const DirListing& dir, const HostEntry& entry, std::string_view upperName) {
  bool lost = false;
  const std::string converted = HostToDos(HostNameOf(dir, entry), '_', &lost);
  return !lost && UpperDos(converted) == upperName;
}

const HostEntry* FindEntry(DirListing& dir, std::string_view upperName, size_t hint) {
  if (!ReadEntries(dir)) return nullptr;
  if (hint < dir.Entries.size() && dir.Entries[hint].DosName() == upperName) return &dir.Entries[hint];
  for (const HostEntry& e : dir.Entries)
    if (e.DosName() == upperName) return &e;
  for (const HostEntry& e : dir.Entries)
    if (HostNameMatches(dir, e, upperName)) return &e;
  return nullptr;
}

Listing OpenListing(const std::string& hostPath, int depth) {
  return ListingOf(host::OpenDirectory(hostPath), nullptr, depth);
}

Listing OpenChildListing(const Listing& parent, const HostEntry& entry, bool follow) {
  const char* name = HostNameOf(*parent, entry).data();
  host::FileId expected;
  if (!follow) {
    const EntryFacts* facts = StatEntry(*parent, entry);
    if (!facts) return nullptr;
    expected = facts->Identity;
    if (parent->Ahead)
      if (AheadHold ahead = TakeAheadChild(*parent->Ahead, size_t(&entry - parent->Entries.data()), name, expected)) {
        Listing child = ListingOf(host::DirOfScan(parent->Host, name, ScanOfAhead(*ahead)), parent, parent->Depth + 1);
        child->Ahead = std::move(ahead);
        return child;
      }
  }
  return ListingOf(host::OpenChild(parent->Host, name, follow, expected), parent, parent->Depth + 1);
}

Listing OpenParentListing(const Listing& listing) {
  if (listing->Depth == 0) return nullptr;
  if (listing->Parent) return listing->Parent;
  return ListingOf(host::OpenParent(listing->Host), nullptr, listing->Depth - 1);
}

int64_t ParentModifyTime(DirListing& listing) {
  if (listing.Parent) return host::ModifyTimeOf(*listing.Parent->Host);
  return host::ParentModifyTimeOf(*listing.Host);
}

bool ReadEntries(DirListing& listing) {
  if (listing.Names) return true;
  const host::FileId identity = host::IdentityOf(*listing.Host);
  const int64_t stamp = host::ChangeStampOf(*listing.Host);
  std::vector<std::shared_ptr<const NameTable>>& recent = Memory().Recent;
  for (size_t i = recent.size(); i-- > 0;) {
    if (!(recent[i]->Identity == identity) || recent[i]->Stamp != stamp) continue;
    std::shared_ptr<const NameTable> table = recent[i];
    recent.erase(recent.begin() + ptrdiff_t(i));
    recent.push_back(table);
    Adopt(listing, std::move(table));
    return true;
  }
  // A directory named anew: first the kept ones that no listing uses go,
  // oldest first, until what is left of them is small. Memory then holds the
  // directories in use, this one, and little more.
  const auto idle = [](const std::shared_ptr<const NameTable>& t) { return t.use_count() == 1; };
  size_t idleBytes = 0;
  for (const auto& t : recent)
    if (idle(t)) idleBytes += t->Bytes;
  for (auto it = recent.begin(); it != recent.end() && idleBytes > KeptIdleBytes;) {
    if (idle(*it)) {
      idleBytes -= (*it)->Bytes;
      it = recent.erase(it);
    } else {
      ++it;
    }
  }
  std::shared_ptr<const NameTable> table = NameDirectory(*listing.Host);
  if (!table) {
    // Not kept: more names may be typed in it.
    table = TypedEntries(*listing.Host);
    if (!table) return false;
    Adopt(listing, std::move(table));
    return true;
  }
  recent.push_back(table);
  if (recent.size() > KeptTables) recent.erase(recent.begin());
  Adopt(listing, std::move(table));
  return true;
}

bool ReadWalkedEntries(DirListing& listing) {
  if (listing.Ahead) {
    if (!listing.Names) Adopt(listing, NamesOfAhead(*listing.Ahead));
    return true;
  }
  // A walk sees only what a listing gives: nothing of a directory that
  // cannot be read, whatever names were typed in it.
  if (!ReadEntries(listing) || listing.Names->OnlyTyped) return false;
  listing.Ahead = ReadAheadFrom(*listing.Host, listing.Names);
  return true;
}

const EntryFacts* StatEntry(DirListing& listing, const HostEntry& entry) {
  if (listing.Looked == &entry) return listing.LookedGone ? nullptr : &listing.LookedFacts;
  listing.Looked = &entry;
  if (listing.Ahead) {
    bool known = false;
    const EntryFacts* ahead = AheadFacts(*listing.Ahead, size_t(&entry - listing.Entries.data()), known);
    if (known) {
      listing.LookedGone = !ahead;
      if (ahead) listing.LookedFacts = *ahead;
      return ahead ? &listing.LookedFacts : nullptr;
    }
  }
  const char* name = listing.Names->Store.At(entry.NameOffset);
  host::Facts facts;
  listing.LookedGone = !host::StatEntry(*listing.Host, name, facts);
  if (listing.LookedGone) return nullptr;
  listing.LookedFacts = FactsOfHostEntry(facts);
  return &listing.LookedFacts;
}

void ForgetFinishedListings() { Memory().Recent.clear(); }
