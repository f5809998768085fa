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

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? char(c - 0x20) : c; }

// A set of short strings by open addressing: a directory is named without an
// allocation per name. Holds pointers, so the strings must outlive it.
// A DOS name, or an alias counter's key, in 16 zero-padded bytes: hashed and
// compared as two words, so naming a directory allocates nothing a name.
struct ShortName {
  uint64_t Words[2] = {0, 0};
  uint8_t Length = 0;
  char* Text() { return reinterpret_cast<char*>(Words); }
  const char* Text() const { return reinterpret_cast<const char*>(Words); }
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

// A set of the names claimed in one directory, by open addressing over
// indices into the caller's names.
class NameSet {
 public:
  void Reset(const std::vector<ShortName>* names, size_t expected) {
    names_ = names;
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Empty);
  }
  // False when an equal name is in the set already.
  bool Insert(uint32_t index) {
    const ShortName& name = (*names_)[index];
    for (size_t i = HashShortName(name) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == Empty) {
        slots_[i] = index;
        return true;
      }
      if ((*names_)[slots_[i]] == name) return false;
    }
  }

 private:
  static constexpr uint32_t Empty = uint32_t(-1);
  const std::vector<ShortName>* names_ = nullptr;
  std::vector<uint32_t> slots_;
};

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

// The next number to try for each shown base and extension, so that many
// similar names are aliased in linear time.
class AliasCounters {
 public:
  void Reset() {
    counters_.clear();
    slots_.clear();
  }
  unsigned& NextFor(const ShortName& key) {
    if (slots_.empty() || (counters_.size() + 1) * 2 > slots_.size()) Grow();
    size_t i = HashShortName(key) & (slots_.size() - 1);
    for (; slots_[i] != Empty; i = (i + 1) & (slots_.size() - 1))
      if (counters_[slots_[i]].Key == key) return counters_[slots_[i]].Next;
    slots_[i] = counters_.size();
    counters_.push_back({key, 1});
    return counters_.back().Next;
  }

 private:
  static constexpr size_t Empty = size_t(-1);
  struct Counter {
    ShortName Key;
    unsigned Next;
  };
  void Grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, Empty);
    for (size_t k = 0; k < counters_.size(); ++k) {
      size_t i = HashShortName(counters_[k].Key) & (slots_.size() - 1);
      while (slots_[i] != Empty) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = k;
    }
  }
  std::vector<Counter> counters_;
  std::vector<size_t> slots_;
};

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

std::string CutToDosName(std::string_view name) {
  const size_t dot = name.find('.');
  std::string out(name.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos) out += name.substr(dot, 4);
  return out;
}

std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames) {
  return DosNamesFor(std::vector<std::string_view>(sortedHostNames.begin(), sortedHostNames.end()));
}

std::vector<std::string> DosNamesFor(const std::vector<std::string_view>& sortedHostNames) {
  const size_t count = sortedHostNames.size();
  // Scratch kept from one directory to the next: a walk names many small ones.
  static std::vector<ShortName> names;
  static std::vector<std::string> converted;  // filled only for names that are not ASCII
  static NameSet taken;
  static std::vector<uint32_t> needAlias;
  static AliasCounters counters;
  names.assign(count, ShortName{});
  if (converted.size() < count) converted.resize(count);
  taken.Reset(&names, count);
  needAlias.clear();
  counters.Reset();
  for (uint32_t i = 0; i < count; ++i) {
    if (!StoredNameOf(sortedHostNames[i], converted[i], names[i]) || !taken.Insert(i)) needAlias.push_back(i);
  }
  for (uint32_t i : needAlias) {
    const AliasParts parts = SplitForAlias(converted[i].empty() ? sortedHostNames[i] : converted[i]);
    unsigned& number = counters.NextFor(CounterKey(parts));
    do {
      names[i] = AliasName(parts, number++);
    } while (!taken.Insert(i));
  }
  std::vector<std::string> out(count);
  for (size_t i = 0; i < count; ++i) out[i].assign(names[i].Text(), names[i].Length);
  return out;
}
