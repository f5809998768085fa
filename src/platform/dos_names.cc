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
// Names here are short: eight bytes at a time, mixed by multiplication.
size_t HashName(const std::string& s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  for (size_t at = 0; at < s.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + at, s.size() - at < 8 ? s.size() - at : 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h ^= h >> 33;  // every byte must reach the low bits that pick a slot
  h *= 0xC4CEB9FE1A85EC53ull;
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

class NameSet {
 public:
  // Empties the set for `expected` names, keeping its room.
  void Reset(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, nullptr);
    count_ = 0;
  }
  // False when an equal name is in the set already.
  bool Insert(const std::string* name) {
    for (size_t i = HashName(*name) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (!slots_[i]) {
        slots_[i] = name;
        if (++count_ * 2 > slots_.size()) Grow();
        return true;
      }
      if (*slots_[i] == *name) return false;
    }
  }

 private:
  void Grow() {
    std::vector<const std::string*> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, nullptr);
    count_ = 0;
    for (const std::string* s : old)
      if (s) Insert(s);
  }
  std::vector<const std::string*> slots_;
  size_t count_ = 0;
};

// The name upper-cased when it is a valid 8.3 name that lost nothing, else "".
// `converted` takes the CP437 form of a name that is not ASCII.
std::string StoredNameOf(std::string_view hostName, std::string& converted) {
  const bool ascii = IsAscii(hostName);
  bool lost = false;
  if (ascii) {
    converted.clear();
  } else {
    converted = HostToDos(hostName, '_', &lost);
  }
  const std::string_view dosText = ascii ? hostName : std::string_view(converted);
  if (lost || dosText.size() > 12) return "";
  std::string upper(dosText);
  for (char& c : upper) c = UpperLetter(c);
  return IsStoredDosName(upper) ? upper : "";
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

// Writes BASE~N.EXT into `name`, the base cut so that "~N" fits in 8.
void AliasName(const AliasParts& parts, unsigned number, std::string& name) {
  char tail[12];
  size_t tailLength = 0;
  do {
    tail[tailLength++] = char('0' + number % 10);
    number /= 10;
  } while (number > 0);
  tail[tailLength++] = '~';
  char text[24];
  const size_t kept = tailLength < 8 ? 8 - tailLength : 0;
  size_t length = parts.BaseLength < kept ? parts.BaseLength : kept;
  std::memcpy(text, parts.Base, length);
  while (tailLength > 0) text[length++] = tail[--tailLength];
  if (parts.ExtensionLength > 0) {
    text[length++] = '.';
    std::memcpy(text + length, parts.Extension, parts.ExtensionLength);
    length += parts.ExtensionLength;
  }
  name.assign(text, length);
}

std::string CounterKey(const AliasParts& parts) {
  std::string key(parts.Base, parts.BaseLength < 6 ? parts.BaseLength : 6);
  key += '.';
  key.append(parts.Extension, parts.ExtensionLength);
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
  unsigned& NextFor(const std::string& key) {
    if (slots_.empty() || (counters_.size() + 1) * 2 > slots_.size()) Grow();
    size_t i = HashName(key) & (slots_.size() - 1);
    for (; slots_[i] != Empty; i = (i + 1) & (slots_.size() - 1))
      if (counters_[slots_[i]].Key == key) return counters_[slots_[i]].Next;
    slots_[i] = counters_.size();
    counters_.push_back({key, 1});
    return counters_.back().Next;
  }

 private:
  static constexpr size_t Empty = size_t(-1);
  struct Counter {
    std::string Key;
    unsigned Next;
  };
  void Grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, Empty);
    for (size_t k = 0; k < counters_.size(); ++k) {
      size_t i = HashName(counters_[k].Key) & (slots_.size() - 1);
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
  std::vector<std::string> names(count);
  // Scratch kept from one directory to the next: a walk names many small ones.
  static std::vector<std::string> converted;  // filled only for names that are not ASCII
  static NameSet taken;
  static std::vector<size_t> needAlias;
  static AliasCounters counters;
  if (converted.size() < count) converted.resize(count);
  taken.Reset(count);
  needAlias.clear();
  counters.Reset();
  for (size_t i = 0; i < count; ++i) {
    names[i] = StoredNameOf(sortedHostNames[i], converted[i]);
    if (names[i].empty() || !taken.Insert(&names[i])) {
      names[i].clear();
      needAlias.push_back(i);
    }
  }
  for (size_t i : needAlias) {
    const AliasParts parts = SplitForAlias(converted[i].empty() ? sortedHostNames[i] : converted[i]);
    unsigned& number = counters.NextFor(CounterKey(parts));
    do {
      AliasName(parts, number++, names[i]);
    } while (!taken.Insert(&names[i]));
  }
  return names;
}
