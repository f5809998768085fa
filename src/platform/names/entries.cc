// The entries of one directory as the DOS view keeps them: host names read,
// sorted and given DOS names, and the attribute bytes of their facts.
#include "platform/names/entries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/names/attributes.h"

namespace {

// Reading or sorting a large directory checks for a break once in so many
// names, or so many entries moved or compared.
constexpr uint32_t BreakInterval = 4096;
constexpr uint64_t SortWorkBetweenBreaks = uint64_t(1) << 20;

// Takes the names from the host into a store, checking for a break.
class StoreFiller final : public host::NameSink {
 public:
  StoreFiller(NameStore& store, void (*checkBreak)()) : store_(store), checkBreak_(checkBreak) {}
  bool Add(const char* name, size_t length) override {
    if (++count_ % BreakInterval == 0 && checkBreak_) checkBreak_();
    uint32_t offset;
    return store_.Add(std::string_view(name, length), offset);
  }
  bool AddWithShortName(const char* name, size_t length, std::string_view shortName) override {
    if (++count_ % BreakInterval == 0 && checkBreak_) checkBreak_();
    uint32_t offset;
    if (!store_.Add(std::string_view(name, length), offset)) return false;
    if (!shortName.empty()) ShortNames.emplace_back(offset, shortName);
    return true;
  }

  // The short names the volume stores, by the offset of their entry's name,
  // in the order given (which is the offsets' order).
  std::vector<std::pair<uint32_t, std::string>> ShortNames;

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
    attr |= uint8_t(host::StoredAttributeBits(facts.StoredAttributes) & kept);
  }
  if (!directory && facts.Type != host::EntryType::Link && !facts.OwnerCanWrite) attr |= ReadOnlyBit;
  if (facts.HiddenByName) attr |= HiddenBit;
  return attr;
}

// Sorts entries in bytewise order of their host names by multikey quicksort
// on eight bytes at a time: each entry carries the eight bytes of its name
// from the depth at hand as a big-endian number (zero past the name's end,
// which no name byte is), so that a comparison is one of two integers in
// the entry itself rather than two lookups in the store and a strcmp. A range
// is split three ways around a pivot; the part equal to it shares the
// names' first depth + 8 bytes and goes on with the next eight. Where all
// the names of a range agree in their next eight bytes, the range skips the
// whole prefix they share at once: names that differ only far in cost one
// pass over the store for it, not one every eight bytes. The number is kept
// in the DOS text, which is not written before the entries are sorted: the
// entries take no more room, and the store is read only where names go on.
class HostNameSorter {
 public:
  HostNameSorter(const NameStore& store, void (*checkBreak)()) : store_(store), checkBreak_(checkBreak) {}

  void Sort(std::span<HostEntry> entries) {
    SortDeeper(entries.data(), entries.size(), 0);
    for (HostEntry& entry : entries) std::memset(entry.DosText, 0, sizeof entry.DosText);
  }

 private:
  // Ranges this small are sorted by insertion.
  static constexpr size_t SmallRange = 12;
  // How far ahead of the entry at hand its name is fetched when names are
  // read in the order of entries that no longer follow the store.
  static constexpr size_t FetchAhead = 8;
  // Where in the DOS text the number is: at byte 8 of the entry.
  static constexpr size_t KeyAt = 4;
  static_assert(KeyAt + sizeof(uint64_t) <= sizeof(HostEntry::DosText));

  static uint64_t Key(const HostEntry& entry) {
    uint64_t key;
    std::memcpy(&key, entry.DosText + KeyAt, sizeof key);
    return key;
  }
  static void SetKey(HostEntry& entry, uint64_t key) { std::memcpy(entry.DosText + KeyAt, &key, sizeof key); }
  // The key's last byte is padding: the name ends in it, and names with the
  // same such key at the same depth are the same.
  static bool EndsIn(uint64_t key) { return (key & 0xFF) == 0; }

  // Bytes [depth, depth + 8) of the name as a big-endian number, zero-padded.
  static uint64_t KeyOf(std::string_view name, size_t depth) {
    if (depth >= name.size()) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data()) + depth;
    const size_t left = name.size() - depth;
    if (left >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      return word;
    }
    uint64_t key = 0;
    for (size_t i = 0; i < left; ++i) key |= uint64_t(bytes[i]) << (56 - 8 * i);
    return key;
  }

  // The depth limit of partitions at one depth before a range is handed to
  // std::sort, whose worst case is n log n, as in introsort.
  static int Budget(size_t count) { return 2 * int(std::bit_width(count)); }

  void Work(size_t units) {
    work_ += units;
    if (work_ < nextBreak_) return;
    nextBreak_ = work_ + SortWorkBetweenBreaks;
    if (checkBreak_) checkBreak_();
  }

  // The first byte at or after `from` where the two names differ, or where
  // the shorter ends, looking no further than `limit`.
  static size_t Mismatch(std::string_view a, std::string_view b, size_t from, size_t limit) {
    limit = std::min({limit, a.size(), b.size()});
    size_t at = from;
    for (; at + 8 <= limit; at += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + at, 8);
      std::memcpy(&y, b.data() + at, 8);
      if (x != y) {
        const uint64_t differ = x ^ y;
        return at + size_t(std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ)) / 8;
      }
    }
    while (at < limit && a[at] == b[at]) ++at;
    return at;
  }

  // Gives the entries their keys at `depth`, or, where all their names agree
  // there and go on, at the end of the prefix all share. False when nothing
  // is left to sort: every name is the same.
  bool Load(HostEntry* entries, size_t count, size_t& depth) {
    Work(count);
    bool alike = true;
    const uint64_t first = KeyOf(store_.ViewAt(entries[0].NameOffset), depth);
    for (size_t i = 0; i < count; ++i) {
      if (i + FetchAhead < count) __builtin_prefetch(store_.At(entries[i + FetchAhead].NameOffset) - 1);
      const uint64_t key = KeyOf(store_.ViewAt(entries[i].NameOffset), depth);
      SetKey(entries[i], key);
      alike &= key == first;
    }
    if (!alike) return true;
    if (EndsIn(first)) return false;
    // All share bytes [0, depth + 8), none ends before: how far do they agree?
    Work(count);
    const std::string_view head = store_.ViewAt(entries[0].NameOffset);
    size_t common = head.size();
    for (size_t i = 1; i < count && common > depth + 8; ++i) {
      if (i + FetchAhead < count) __builtin_prefetch(store_.At(entries[i + FetchAhead].NameOffset) - 1);
      common = Mismatch(head, store_.ViewAt(entries[i].NameOffset), depth + 8, common);
    }
    depth = common;
    alike = true;
    const uint64_t shared = KeyOf(head, depth);
    for (size_t i = 0; i < count; ++i) {
      if (i + FetchAhead < count) __builtin_prefetch(store_.At(entries[i + FetchAhead].NameOffset) - 1);
      const uint64_t key = KeyOf(store_.ViewAt(entries[i].NameOffset), depth);
      SetKey(entries[i], key);
      alike &= key == shared;
    }
    return !alike;
  }

  // Whether a's name comes before b's, both keyed at `depth`.
  bool Less(const HostEntry& a, const HostEntry& b, size_t depth) const {
    const uint64_t ka = Key(a), kb = Key(b);
    if (ka != kb) return ka < kb;
    if (EndsIn(ka)) return false;
    // Both names have depth + 8 bytes at least and agree in them.
    const std::string_view x = store_.ViewAt(a.NameOffset), y = store_.ViewAt(b.NameOffset);
    const size_t from = depth + 8, shorter = std::min(x.size(), y.size());
    const int order = std::memcmp(x.data() + from, y.data() + from, shorter - from);
    return order != 0 ? order < 0 : x.size() < y.size();
  }

  void InsertionSort(HostEntry* entries, size_t count, size_t depth) {
    Work(count);
    for (size_t i = 1; i < count; ++i) {
      const HostEntry entry = entries[i];
      size_t j = i;
      for (; j > 0 && Less(entry, entries[j - 1], depth); --j) entries[j] = entries[j - 1];
      entries[j] = entry;
    }
  }

  uint64_t Median(uint64_t a, uint64_t b, uint64_t c) const {
    return a < b ? (b < c ? b : a < c ? c : a) : (a < c ? a : b < c ? c : b);
  }
  uint64_t PivotOf(const HostEntry* entries, size_t count) const {
    const size_t last = count - 1, middle = count / 2;
    if (count < 64) return Median(Key(entries[0]), Key(entries[middle]), Key(entries[last]));
    // Tukey's ninther.
    const size_t step = count / 8;
    const auto at = [&](size_t i) { return Key(entries[i]); };
    return Median(Median(at(0), at(step), at(2 * step)), Median(at(middle - step), at(middle), at(middle + step)),
                  Median(at(last - 2 * step), at(last - step), at(last)));
  }

  // Sorts entries keyed at `depth`, where the first depth bytes of their names
  // are the same. `budget` partitions may be made before std::sort takes over.
  void SortRange(HostEntry* entries, size_t count, size_t depth, int budget) {
    while (count > 1) {
      if (count <= SmallRange) return InsertionSort(entries, count, depth);
      if (budget-- == 0) {
        Work(count);
        std::sort(entries, entries + count, [&](const HostEntry& a, const HostEntry& b) {
          Work(1);
          return Less(a, b, depth);
        });
        return;
      }
      Work(count);
      // Bentley and McIlroy's three-way partition: the keys equal to the
      // pivot gather at both ends while the rest are split, then are swapped
      // to the middle.
      const uint64_t pivot = PivotOf(entries, count);
      ptrdiff_t a = 0, b = 0, c = ptrdiff_t(count) - 1, d = c;
      for (;;) {
        uint64_t key;
        while (b <= c && (key = Key(entries[b])) <= pivot) {
          if (key == pivot) std::swap(entries[a++], entries[b]);
          ++b;
        }
        while (b <= c && (key = Key(entries[c])) >= pivot) {
          if (key == pivot) std::swap(entries[c], entries[d--]);
          --c;
        }
        if (b > c) break;
        std::swap(entries[b++], entries[c--]);
      }
      const ptrdiff_t n = ptrdiff_t(count);
      std::swap_ranges(entries, entries + std::min(a, b - a), entries + b - std::min(a, b - a));
      std::swap_ranges(entries + b, entries + b + std::min(d - c, n - 1 - d), entries + n - std::min(d - c, n - 1 - d));
      const size_t less = size_t(b - a), greater = size_t(d - c);
      HostEntry* const equal = entries + less;
      // Equal keys that hold their names' ends are equal names: done.
      const size_t alike = EndsIn(pivot) ? 0 : count - less - greater;
      HostEntry* const above = entries + (count - greater);
      // The largest part is gone on with here, the others sorted first, so
      // that the stack holds one frame per halving.
      if (alike >= less && alike >= greater) {
        SortRange(entries, less, depth, budget);
        SortRange(above, greater, depth, budget);
        size_t deeper = depth + 8;
        if (alike < 2 || !Load(equal, alike, deeper)) return;
        entries = equal, count = alike, depth = deeper, budget = Budget(alike);
      } else {
        SortDeeper(equal, alike, depth + 8);
        if (less >= greater) {
          SortRange(above, greater, depth, budget);
          count = less;
        } else {
          SortRange(entries, less, depth, budget);
          entries = above, count = greater;
        }
      }
    }
  }

  // Sorts entries whose names agree in their first `depth` bytes and go on.
  void SortDeeper(HostEntry* entries, size_t count, size_t depth) {
    if (count > 1 && Load(entries, count, depth)) SortRange(entries, count, depth, Budget(count));
  }

  const NameStore& store_;
  void (*checkBreak_)();
  uint64_t work_ = 0;
  uint64_t nextBreak_ = SortWorkBetweenBreaks;
};

}  // namespace

void SortByHostName(std::span<HostEntry> entries, const NameStore& store, void (*checkBreak)()) {
  HostNameSorter(store, checkBreak).Sort(entries);
}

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
  SortByHostName(std::span<HostEntry>(table->Entries.get(), table->Count), store, checkBreak);
  // Stored short names, where the host gives any, in the entries' order.
  std::vector<std::string_view> shortNames;
  if (!filler.ShortNames.empty()) {
    shortNames.resize(table->Count);
    for (size_t i = 0; i < table->Count; ++i) {
      const uint32_t offset = table->Entries[i].NameOffset;
      const auto found = std::lower_bound(filler.ShortNames.begin(), filler.ShortNames.end(), offset,
                                          [](const auto& named, uint32_t o) { return named.first < o; });
      if (found != filler.ShortNames.end() && found->first == offset) shortNames[i] = found->second;
    }
  }
  if (!namer.Name(std::span<HostEntry>(table->Entries.get(), table->Count), store, checkBreak, shortNames))
    return nullptr;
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
