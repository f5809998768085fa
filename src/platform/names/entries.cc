// The entries of one directory as the DOS view keeps them: host names read,
// sorted and given DOS names, and the attribute bytes of their facts.
#include "platform/names/entries.h"

#include <algorithm>
#include <cstring>

#include "platform/names/attributes.h"

namespace {

// Reading or sorting a large directory checks for a break once in so many
// names or comparisons.
constexpr uint32_t BreakInterval = 4096;
constexpr uint64_t ComparisonsBetweenBreaks = uint64_t(1) << 20;

// Takes the names from the host into a store, checking for a break.
class StoreFiller final : public host::NameSink {
 public:
  StoreFiller(NameStore& store, void (*checkBreak)()) : store_(store), checkBreak_(checkBreak) {}
  bool Add(const char* name, size_t length) override {
    if (++count_ % BreakInterval == 0 && checkBreak_) checkBreak_();
    uint32_t offset;
    return store_.Add(std::string_view(name, length), offset);
  }

 private:
  NameStore& store_;
  void (*checkBreak_)();
  uint32_t count_ = 0;
};

// The attribute byte: the type's bits, the bits the file stores for DOS and
// Windows (a file 01h, 02h, 04h and 20h, a directory only 02h and 04h, so
// that ordinary NTFS folders are still walked), read-only also where the
// owner may not write a file (Wine keeps it in the mode, Samba in the store),
// never for a directory, so that read-only trees are walked; hidden where the
// host hides the name in any case.
uint8_t AttributesOf(const host::Facts& facts) {
  uint8_t attr = 0;
  switch (facts.Type) {
    case host::EntryType::Directory: attr = facts.MountRoot ? DirectoryBit | LinkBit : DirectoryBit; break;
    case host::EntryType::Regular: break;
    case host::EntryType::Link: attr = facts.LinkToDirectory ? LinkBit | DirectoryBit : LinkBit; break;
    case host::EntryType::Special: attr = SystemBit; break;
  }
  const bool directory = facts.Type == host::EntryType::Directory;
  if (facts.HasStoredAttributes) {
    const uint8_t kept = directory ? HiddenBit | SystemBit : ReadOnlyBit | HiddenBit | SystemBit | ArchiveBit;
    attr |= uint8_t(facts.StoredAttributes & kept);
  }
  if (!directory && facts.Type != host::EntryType::Link && !facts.OwnerCanWrite) attr |= ReadOnlyBit;
  if (facts.HiddenByName) attr |= HiddenBit;
  return attr;
}

}  // namespace

std::shared_ptr<NameTable> NameEntries(const host::FileId& identity, int64_t stamp,
                                       const std::function<bool(host::NameSink&)>& readNames, DosNamer& namer,
                                       void (*checkBreak)()) {
  auto table = std::make_shared<NameTable>();
  table->Identity = identity;
  table->Stamp = stamp;
  NameStore& store = table->Store;
  StoreFiller filler(store, checkBreak);
  if (!readNames(filler)) return nullptr;
  store.Finish();
  // The count is known only now: the entries take exactly their room.
  table->Count = store.Count();
  table->Entries = std::make_unique<HostEntry[]>(table->Count);
  HostEntry* next = table->Entries.get();
  store.ForEach([&](uint32_t offset) { (next++)->NameOffset = offset; });
  uint64_t comparisons = 0;
  std::sort(next - table->Count, next, [&](const HostEntry& a, const HostEntry& b) {
    if (++comparisons % ComparisonsBetweenBreaks == 0 && checkBreak) checkBreak();
    return std::strcmp(store.At(a.NameOffset), store.At(b.NameOffset)) < 0;
  });
  if (!namer.Name(std::span<HostEntry>(table->Entries.get(), table->Count), store, checkBreak)) return nullptr;
  table->Bytes = store.Bytes() + table->Count * sizeof(HostEntry);
  return table;
}

EntryFacts FactsOfHostEntry(const host::Facts& facts) {
  EntryFacts entry;
  entry.Attr = AttributesOf(facts);
  entry.Size = facts.Type == host::EntryType::Regular ? facts.Size : 0;
  entry.ModifyTime = facts.ModifyTime;
  entry.Identity = facts.Identity;
  return entry;
}
