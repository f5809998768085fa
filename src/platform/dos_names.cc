// Naming host entries in the DOS world.
//
// Valid 8.3 names keep their name (upper-cased); every other name, and every
// name that lost characters on its way into CP437, gets an alias BASE~N.EXT as
// FAT gives long names. Valid names are claimed first, then aliases, both in
// the bytewise order of the host names, so a directory always names the same.
#include "platform/dos_names.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr auto NameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 256; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[uint8_t(c)] = true;
  return table;
}();

bool IsNameCharacter(unsigned char c) { return NameCharacters[c]; }

// A DOS name, or an alias counter's key, in 16 zero-padded bytes: hashed and
// compared as two words rather than byte by byte, which saves 1 % of a walk.
struct ShortName {
  uint64_t Words[2] = {0, 0};
  uint8_t Length = 0;
  char* Text() { return reinterpret_cast<char*>(Words); }
  const char* Text() const { return reinterpret_cast<const char*>(Words); }
  std::string_view View() const { return {Text(), Length}; }
  void Append(char c) { Text()[Length++] = c; }
  bool operator==(const ShortName& o) const {
    return Words[0] == o.Words[0] && Words[1] == o.Words[1] && Length == o.Length;
  }
};

size_t HashShortName(const ShortName& n) {
  uint64_t h = (n.Words[0] ^ (uint64_t(n.Length) << 56)) * 0xFF51AFD7ED558CCDull;
  h = (h ^ (h >> 32) ^ n.Words[1]) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return size_t(h);
}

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

// An index of short names by open addressing over their positions in the
// caller's vector: a directory is named without an allocation per name.
class ShortNameIndex {
 public:
  void Reset(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Empty);
    count_ = 0;
  }
  // The position of a name equal to names[i] already in the index, or i,
  // which it then holds.
  uint32_t FindOrAdd(const std::vector<ShortName>& names, uint32_t i) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(names);
    for (size_t at = HashShortName(names[i]) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == Empty) {
        slots_[at] = i;
        ++count_;
        return i;
      }
      if (names[slots_[at]] == names[i]) return slots_[at];
    }
  }

 private:
  static constexpr uint32_t Empty = uint32_t(-1);
  void Grow(const std::vector<ShortName>& names) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Empty);
    for (uint32_t held : old) {
      if (held == Empty) continue;
      size_t at = HashShortName(names[held]) & (slots_.size() - 1);
      while (slots_[at] != Empty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = held;
    }
  }
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

}  // namespace

// What naming one directory needs, kept from one directory to the next: a
// walk names many small ones.
struct DosNamer::Scratch {
  std::vector<ShortName> Names;
  std::vector<std::string> Converted;  // filled only for names that are not ASCII
  ShortNameIndex Taken;
  std::vector<uint32_t> NeedAlias;
  // The next number to try for each shown base and extension, so that many
  // similar names are aliased in linear time.
  std::vector<ShortName> CounterKeys;
  std::vector<unsigned> NextNumbers;
  ShortNameIndex Counters;
};

namespace {

// The name upper-cased when it is a valid 8.3 name that lost nothing.
// `converted` takes the CP437 form of a name that is not ASCII.
bool StoredNameOf(std::string_view hostName, std::string& converted, ShortName& stored) {
  const bool ascii = IsAscii(hostName);
  bool lost = false;
  if (ascii) {
    converted.clear();
  } else {
    converted = HostToDos(hostName, '_', &lost);
  }
  const std::string_view dosText = ascii ? hostName : std::string_view(converted);
  if (lost || dosText.size() > 12 || dosText.empty()) return false;
  stored = ShortName{};
  for (char c : dosText) stored.Append(UpperLetter(c));
  return IsStoredDosName(std::string_view(stored.Text(), stored.Length));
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

// BASE~N.EXT, the base cut so that "~N" fits in 8.
ShortName AliasName(const AliasParts& parts, unsigned number) {
  char tail[12];
  size_t tailLength = 0;
  do {
    tail[tailLength++] = char('0' + number % 10);
    number /= 10;
  } while (number > 0);
  tail[tailLength++] = '~';
  ShortName name;
  const size_t kept = tailLength < 8 ? 8 - tailLength : 0;
  const size_t baseLength = parts.BaseLength < kept ? parts.BaseLength : kept;
  for (size_t i = 0; i < baseLength; ++i) name.Append(parts.Base[i]);
  while (tailLength > 0) name.Append(tail[--tailLength]);
  if (parts.ExtensionLength > 0) {
    name.Append('.');
    for (size_t i = 0; i < parts.ExtensionLength; ++i) name.Append(parts.Extension[i]);
  }
  return name;
}

ShortName CounterKey(const AliasParts& parts) {
  ShortName key;
  for (size_t i = 0; i < parts.BaseLength && i < 6; ++i) key.Append(parts.Base[i]);
  key.Append('.');
  for (size_t i = 0; i < parts.ExtensionLength; ++i) key.Append(parts.Extension[i]);
  return key;
}

}  // namespace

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

void DosNamer::Name(const std::vector<std::string_view>& sortedHostNames, std::vector<std::string>& dosNames) {
  Scratch& s = *scratch_;
  const size_t count = sortedHostNames.size();
  s.Names.assign(count, ShortName{});
  if (s.Converted.size() < count) s.Converted.resize(count);
  s.Taken.Reset(count);
  s.NeedAlias.clear();
  s.CounterKeys.clear();
  s.NextNumbers.clear();
  s.Counters.Reset(0);
  for (uint32_t i = 0; i < count; ++i) {
    if (!StoredNameOf(sortedHostNames[i], s.Converted[i], s.Names[i]) || s.Taken.FindOrAdd(s.Names, i) != i)
      s.NeedAlias.push_back(i);
  }
  for (uint32_t i : s.NeedAlias) {
    const AliasParts parts = SplitForAlias(s.Converted[i].empty() ? sortedHostNames[i] : s.Converted[i]);
    s.CounterKeys.push_back(CounterKey(parts));
    const uint32_t counter = s.Counters.FindOrAdd(s.CounterKeys, uint32_t(s.CounterKeys.size() - 1));
    if (counter == s.CounterKeys.size() - 1) {
      s.NextNumbers.push_back(1);
    } else {
      s.CounterKeys.pop_back();
    }
    unsigned& number = s.NextNumbers[counter];
    do {
      s.Names[i] = AliasName(parts, number++);
    } while (s.Taken.FindOrAdd(s.Names, i) != i);
  }
  dosNames.resize(count);
  for (size_t i = 0; i < count; ++i) dosNames[i].assign(s.Names[i].View());
}

std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames) {
  DosNamer namer;
  std::vector<std::string> dosNames;
  namer.Name(std::vector<std::string_view>(sortedHostNames.begin(), sortedHostNames.end()), dosNames);
  return dosNames;
}
