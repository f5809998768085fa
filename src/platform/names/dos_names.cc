// Naming host entries in the DOS world.
//
// Valid 8.3 names keep their name (upper-cased); every other name, and every
// name that lost characters on its way into CP437, gets an alias BASE~N.EXT as
// FAT gives long names. Valid names are claimed first, then aliases, both in
// the bytewise order of the host names, so a directory always names the same.
#include "platform/names/dos_names.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/names/dos_names_testing.h"

namespace {

constexpr size_t DosNameBytes = sizeof(NamedEntry::DosText);
// An alias number has at most 7 digits: "~1234567" fills the 8 characters.
constexpr int MostDigits = 7;
// Naming a large directory checks for a break once in this many names.
constexpr uint32_t BreakInterval = 4096;
// Scratch room for more names than this is given back after the directory.
constexpr size_t KeptScratchNames = 65536;
// Marks a name that needs converting to CP437, in the list of names to alias
// (a directory holds fewer than 2^31 entries).
constexpr uint32_t NotAscii = uint32_t(1) << 31;

constexpr auto NameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[uint8_t(c)] = true;
  return table;
}();

bool IsNameCharacter(unsigned char c) { return NameCharacters[c]; }

bool IsAscii(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; at < text.size(); ++at)
    if (uint8_t(text[at]) >= 0x80) return false;
  return true;
}

uint64_t Mix(uint64_t first, uint64_t second) {
  uint64_t h = first * 0xFF51AFD7ED558CCDull;
  h = (h ^ (h >> 32) ^ second) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

// An alias counter's key in 16 zero-padded bytes, hashed and compared as two
// words rather than byte by byte, which saves 1 % of a walk.
struct CounterKey {
  uint64_t Words[2] = {0, 0};
  uint8_t Length = 0;
  char* Text() { return reinterpret_cast<char*>(Words); }
  void Append(char c) { Text()[Length++] = c; }
  bool operator==(const CounterKey& o) const {
    return Words[0] == o.Words[0] && Words[1] == o.Words[1] && Length == o.Length;
  }
};

// The DOS names of a directory's entries, as the index sees them.
struct DosNameKeys {
  const NamedEntry* Entries;
  size_t Hash(uint32_t i) const {
    uint64_t first;
    uint32_t second;
    std::memcpy(&first, Entries[i].DosText, 8);
    std::memcpy(&second, Entries[i].DosText + 8, 4);
    return size_t(Mix(first, second));
  }
  bool Equal(uint32_t a, uint32_t b) const { return std::memcmp(Entries[a].DosText, Entries[b].DosText, DosNameBytes) == 0; }
};

struct CounterKeys {
  const std::vector<CounterKey>* Keys;
  size_t Hash(uint32_t i) const {
    const CounterKey& k = (*Keys)[i];
    return size_t(Mix(k.Words[0] ^ (uint64_t(k.Length) << 56), k.Words[1]));
  }
  bool Equal(uint32_t a, uint32_t b) const { return (*Keys)[a] == (*Keys)[b]; }
};

// An index of positions by open addressing, over keys that the caller keeps
// at those positions: a directory is named without an allocation per name.
class PositionIndex {
 public:
  void Reset(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Empty);
    count_ = 0;
  }
  void Release() {
    std::vector<uint32_t>().swap(slots_);
    count_ = 0;
  }
  // The position of a key equal to the one at `i` already in the index, or
  // `i`, which it then holds.
  template <typename Keys>
  uint32_t FindOrAdd(const Keys& keys, uint32_t i) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(keys);
    const size_t mask = slots_.size() - 1;
    for (size_t at = keys.Hash(i) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == Empty) {
        slots_[at] = i;
        ++count_;
        return i;
      }
      if (keys.Equal(slots_[at], i)) return slots_[at];
    }
  }

 private:
  static constexpr uint32_t Empty = uint32_t(-1);
  template <typename Keys>
  void Grow(const Keys& keys) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Empty);
    const size_t mask = slots_.size() - 1;
    for (uint32_t held : old) {
      if (held == Empty) continue;
      size_t at = keys.Hash(held) & mask;
      while (slots_[at] != Empty) at = (at + 1) & mask;
      slots_[at] = held;
    }
  }
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

// Blanks and dots at the end of a name are no part of it for naming, as FAT
// drops them ("trail." is TRAIL); a name made only of them keeps them.
std::string_view WithoutTrailingDotsAndBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '.' || text[end - 1] == ' ')) --end;
  return end == 0 ? text : text.substr(0, end);
}

// The DOS form of a host name: the host text itself when it is ASCII, else
// its CP437 conversion in `converted`.
std::string_view DosTextOf(std::string_view hostName, std::string& converted, bool& lost) {
  lost = false;
  if (IsAscii(hostName)) return WithoutTrailingDotsAndBlanks(hostName);
  converted = HostToDos(hostName, '_', &lost);
  return WithoutTrailingDotsAndBlanks(converted);
}

// Writes the name upper-cased into `entry` when it is a valid 8.3 name that
// lost nothing; `ascii` tells whether the host name is ASCII.
bool TakeStoredName(std::string_view hostName, std::string& converted, NamedEntry& entry, bool& ascii) {
  bool lost;
  const std::string_view dosText = DosTextOf(hostName, converted, lost);
  ascii = dosText.data() == hostName.data();
  if (lost || dosText.size() > DosNameBytes || dosText.empty()) return false;
  std::memset(entry.DosText, 0, DosNameBytes);
  for (size_t i = 0; i < dosText.size(); ++i) entry.DosText[i] = UpperLetter(dosText[i]);
  return IsStoredDosName(std::string_view(entry.DosText, dosText.size()));
}

// Writes a stored short name upper-cased into `entry` when it is a valid 8.3
// name that converts to CP437 without loss.
bool TakeShortName(std::string_view shortName, std::string& converted, NamedEntry& entry) {
  if (shortName.empty()) return false;
  bool lost;
  const std::string_view dosText = DosTextOf(shortName, converted, lost);
  if (lost || dosText.size() > DosNameBytes || dosText.empty()) return false;
  std::memset(entry.DosText, 0, DosNameBytes);
  for (size_t i = 0; i < dosText.size(); ++i) entry.DosText[i] = UpperLetter(dosText[i]);
  return IsStoredDosName(std::string_view(entry.DosText, dosText.size()));
}

// The base (at most 8 characters kept) and extension of a name's alias.
struct AliasParts {
  char Base[8];
  size_t BaseLength = 0;
  char Extension[3];
  size_t ExtensionLength = 0;
};

AliasParts SplitForAlias(std::string_view dosText) {
  const auto valid = [](char c) {
    c = UpperLetter(c);
    return IsNameCharacter(uint8_t(c)) ? c : '_';
  };
  size_t start = 0;
  while (start < dosText.size() && (dosText[start] == ' ' || dosText[start] == '.')) ++start;
  const size_t lastDot = dosText.rfind('.');
  const bool hasExtension = lastDot != std::string_view::npos && lastDot >= start;
  const size_t baseEnd = hasExtension ? lastDot : dosText.size();
  AliasParts parts;
  for (size_t i = start; i < baseEnd && parts.BaseLength < 8; ++i)
    if (dosText[i] != '.' && dosText[i] != ' ') parts.Base[parts.BaseLength++] = valid(dosText[i]);
  if (hasExtension)
    for (size_t i = lastDot + 1; i < dosText.size() && parts.ExtensionLength < 3; ++i)
      if (dosText[i] != ' ') parts.Extension[parts.ExtensionLength++] = valid(dosText[i]);
  if (parts.BaseLength == 0) parts.Base[parts.BaseLength++] = '_';
  return parts;
}

// How much of the base an alias with `digits` digits shows: "~N" fits in 8.
size_t ShownBase(const AliasParts& parts, int digits) {
  const size_t room = size_t(8 - 1 - digits);
  return parts.BaseLength < room ? parts.BaseLength : room;
}

// BASE~N.EXT, the base cut so that "~N" fits in 8.
void WriteAlias(const AliasParts& parts, unsigned number, int digits, NamedEntry& entry) {
  char* out = entry.DosText;
  std::memset(out, 0, DosNameBytes);
  const size_t shown = ShownBase(parts, digits);
  std::memcpy(out, parts.Base, shown);
  out += shown;
  *out++ = '~';
  for (int d = digits - 1; d >= 0; --d, number /= 10) out[d] = char('0' + number % 10);
  out += digits;
  if (parts.ExtensionLength > 0) {
    *out++ = '.';
    std::memcpy(out, parts.Extension, parts.ExtensionLength);
  }
}

// The alias counter for the names that look alike with `digits` digits: the
// base as shown, the extension and the number of digits. Keyed by what is
// shown, so that bases that differ only beyond it share the numbers they
// compete for and a number once found taken is never tried again.
CounterKey KeyOf(const AliasParts& parts, int digits) {
  CounterKey key;
  const size_t shown = ShownBase(parts, digits);
  for (size_t i = 0; i < shown; ++i) key.Append(parts.Base[i]);
  key.Append('.');
  for (size_t i = 0; i < parts.ExtensionLength; ++i) key.Append(parts.Extension[i]);
  key.Append(char('0' + digits));
  return key;
}

}  // namespace

// What naming one directory needs, kept from one directory to the next: a
// walk names many small ones.
struct DosNamer::Scratch {
  std::string Converted;  // the CP437 form of the name at hand, when it is not ASCII
  PositionIndex Taken;    // the entries whose names are given
  std::vector<uint32_t> NeedAlias;  // entry positions, NotAscii set for a name to convert
  std::vector<bool> ShortNamed;     // the entries named by their stored short names
  // The next number to try for each key (KeyOf), so that many similar names
  // are aliased in linear time.
  std::vector<CounterKey> Keys;
  std::vector<unsigned> NextNumbers;
  PositionIndex Counters;
  size_t AliasesTried = 0;
};

bool IsStoredDosName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base)
    if (!IsNameCharacter(uint8_t(c))) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 3) return false;
  for (char c : extension)
    if (!IsNameCharacter(uint8_t(c))) return false;
  return true;
}

EightThree CutToEightThree(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name.substr(0, 8), {}};
  return {name.substr(0, dot).substr(0, 8), name.substr(dot, 4)};
}

std::string CutToDosName(std::string_view name) {
  const EightThree cut = CutToEightThree(name);
  return std::string(cut.Name) + std::string(cut.Extension);
}

DosNamer::DosNamer() : scratch_(std::make_unique<Scratch>()) {}

DosNamer::~DosNamer() = default;

size_t AliasesTried(const DosNamer& namer) { return namer.scratch_->AliasesTried; }

bool DosNamer::Name(std::span<NamedEntry> entries, const NameStore& names, void (*checkBreak)(),
                    std::span<const std::string_view> shortNames) {
  Scratch& s = *scratch_;
  const uint32_t count = uint32_t(entries.size());
  const DosNameKeys taken{entries.data()};
  const CounterKeys counters{&s.Keys};
  s.Taken.Reset(count);
  s.NeedAlias.clear();
  s.Keys.clear();
  s.NextNumbers.clear();
  s.Counters.Reset(0);
  s.AliasesTried = 0;
  // The short names the volume stores are the entries' names on it: they
  // are claimed before any name is made.
  const bool anyShort = shortNames.size() == entries.size() && count > 0;
  s.ShortNamed.assign(anyShort ? count : 0, false);
  for (uint32_t i = 0; anyShort && i < count; ++i)
    s.ShortNamed[i] = TakeShortName(shortNames[i], s.Converted, entries[i]) && s.Taken.FindOrAdd(taken, i) == i;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % BreakInterval == BreakInterval - 1 && checkBreak) checkBreak();
    if (anyShort && s.ShortNamed[i]) continue;
    bool ascii;
    if (!TakeStoredName(names.ViewAt(entries[i].NameOffset), s.Converted, entries[i], ascii) ||
        s.Taken.FindOrAdd(taken, i) != i)
      s.NeedAlias.push_back(ascii ? i : i | NotAscii);
  }
  bool named = true;
  for (size_t n = 0; n < s.NeedAlias.size() && named; ++n) {
    if (n % BreakInterval == BreakInterval - 1 && checkBreak) checkBreak();
    const uint32_t i = s.NeedAlias[n] & ~NotAscii;
    const std::string_view hostName = names.ViewAt(entries[i].NameOffset);
    bool lost;
    // Trailing dots and blanks are no part of any name, ASCII or not: "x.y.z." is aliased as "x.y.z".
    const AliasParts parts = SplitForAlias(DosTextOf(hostName, s.Converted, lost));
    named = false;
    unsigned low = 1, high = 9;
    for (int digits = 1; digits <= MostDigits && !named; ++digits, low *= 10, high = high * 10 + 9) {
      s.Keys.push_back(KeyOf(parts, digits));
      const uint32_t counter = s.Counters.FindOrAdd(counters, uint32_t(s.Keys.size() - 1));
      if (counter == s.Keys.size() - 1) {
        s.NextNumbers.push_back(low);
      } else {
        s.Keys.pop_back();
      }
      for (unsigned& number = s.NextNumbers[counter]; number <= high && !named;) {
        WriteAlias(parts, number++, digits, entries[i]);
        ++s.AliasesTried;
        named = s.Taken.FindOrAdd(taken, i) == i;
      }
    }
  }
  if (count > KeptScratchNames) {
    s.Taken.Release();
    std::vector<uint32_t>().swap(s.NeedAlias);
  }
  return named;
}

std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames,
                                     const std::vector<std::string>& shortNames) {
  NameStore store;
  std::vector<NamedEntry> entries(sortedHostNames.size());
  std::vector<std::string> dosNames;
  for (size_t i = 0; i < sortedHostNames.size(); ++i)
    if (!store.Add(sortedHostNames[i], entries[i].NameOffset)) return dosNames;
  store.Finish();
  DosNamer namer;
  const std::vector<std::string_view> shortViews(shortNames.begin(), shortNames.end());
  if (!namer.Name(entries, store, nullptr, shortViews)) return dosNames;
  for (const NamedEntry& entry : entries) dosNames.emplace_back(entry.DosName());
  return dosNames;
}
