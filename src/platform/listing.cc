// Listings of host directories: sorted host names, their DOS names, and the
// attribute bytes of the DOS view.
#include "platform/listing.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/dos_names.h"

namespace {

// One namer for every listing: its scratch room serves directory after directory.
DosNamer Namer;

Listing ListingOf(HostDirRef host, Listing parent, int depth) {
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
  if (facts.Type != HostType::Link && !facts.OwnerCanWrite) attr |= ReadOnlyBit;
  if (!name.empty() && name[0] == '.') attr |= HiddenBit;
  return attr;
}

}  // namespace

Listing OpenListing(const std::string& hostPath, int depth) {
  return ListingOf(OpenHostDirectory(hostPath), nullptr, depth);
}

Listing OpenChildListing(const Listing& parent, const HostEntry& entry, bool follow) {
  return ListingOf(OpenHostChild(parent->Host, entry.HostName.data(), follow, entry.Identity), parent,
                   parent->Depth + 1);
}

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
  if (!ReadHostNames(*listing.Host, listing.Names)) return false;
  std::vector<std::string_view>& names = listing.Names.Names;
  std::sort(names.begin(), names.end());
  std::vector<std::string> dosNames;
  Namer.Name(names, dosNames);
  listing.Entries.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    listing.Entries[i].HostName = names[i];
    listing.Entries[i].DosName = std::move(dosNames[i]);
  }
  std::vector<std::string_view>().swap(names);  // the entries hold them now
  listing.EntriesRead = true;
  return true;
}

bool StatEntry(DirListing& listing, HostEntry& entry) {
  if (entry.Statted) return !entry.Gone;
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
