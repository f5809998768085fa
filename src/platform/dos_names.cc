// Naming host entries in the DOS world.
//
// Valid 8.3 names keep their name (upper-cased); every other name, and every
// name that lost characters on its way into CP437, gets an alias BASE~N.EXT as
// FAT gives long names. Valid names are claimed first, then aliases, both in
// the bytewise order of the host names, so a directory always names the same.
#include "platform/dos_names.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

namespace {

bool IsNameCharacter(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 0x20);
  return out;
}

struct AliasParts {
  std::string Base;
  std::string Extension;
};

AliasParts SplitForAlias(std::string_view dosText) {
  std::string cleaned;
  for (char c : UpperAscii(dosText))
    if (c != ' ') cleaned += c;
  size_t start = 0;
  while (start < cleaned.size() && cleaned[start] == '.') ++start;
  cleaned.erase(0, start);
  const auto valid = [](char c) { return IsNameCharacter(uint8_t(c)) ? c : '_'; };
  AliasParts parts;
  const size_t lastDot = cleaned.rfind('.');
  const std::string_view before = std::string_view(cleaned).substr(0, lastDot);
  for (char c : before)
    if (c != '.') parts.Base += valid(c);
  if (lastDot != std::string::npos)
    for (char c : std::string_view(cleaned).substr(lastDot + 1, 3)) parts.Extension += valid(c);
  if (parts.Base.empty()) parts.Base = "_";
  return parts;
}

std::string AliasName(const AliasParts& parts, unsigned number) {
  const std::string tail = "~" + std::to_string(number);
  std::string name = parts.Base.substr(0, tail.size() < 8 ? 8 - tail.size() : 0) + tail;
  if (!parts.Extension.empty()) name += "." + parts.Extension;
  return name;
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

std::string CutToDosName(std::string_view name) {
  const size_t dot = name.find('.');
  std::string out(name.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos) out += name.substr(dot, 4);
  return out;
}

std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames) {
  const size_t count = sortedHostNames.size();
  std::vector<std::string> names(count);
  std::vector<std::string> converted(count);
  std::unordered_set<std::string> taken;
  taken.reserve(count * 2);
  std::vector<size_t> needAlias;
  for (size_t i = 0; i < count; ++i) {
    bool lost = false;
    converted[i] = HostToDos(sortedHostNames[i], '_', &lost);
    std::string upper = UpperAscii(converted[i]);
    if (!lost && IsStoredDosName(upper) && taken.insert(upper).second) {
      names[i] = std::move(upper);
    } else {
      needAlias.push_back(i);
    }
  }
  // Next number to try for each shown base and extension, so that many
  // similar names are aliased in linear time.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (size_t i : needAlias) {
    const AliasParts parts = SplitForAlias(converted[i]);
    unsigned& number = nextNumber[parts.Base.substr(0, 6) + '.' + parts.Extension];
    if (number == 0) number = 1;
    std::string alias;
    do {
      alias = AliasName(parts, number++);
    } while (!taken.insert(alias).second);
    names[i] = std::move(alias);
  }
  return names;
}
