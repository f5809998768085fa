// The Windows host's pure rules (rules.h).
#include "platform/host/windows/rules.h"

namespace host::windows {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Folds ASCII letters alone; other letters must match exactly in SameLetters.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool SameLetters(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace

// Takes one argument per turn: skips blanks, then reads up to the next blank outside quotes. The
// program's name is read by the same rules as the rest and then dropped, so a quoted name with
// blanks in it does not spill into the arguments.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t at = 0;
  bool first = true;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    // A quote flips the grouping without ending the argument, so a"b c"d gives the single argument
    // ab cd. An unclosed quote runs to the end of the line.
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
      if (line[at] == u'"') {
        quoted = !quoted;
      } else {
        argument += line[at];
      }
    }
    // Pushed whatever its length, so that "" arrives as an empty argument.
    if (!first) arguments.push_back(std::move(argument));
    first = false;
  }
  return arguments;
}

uint8_t DosBitsOfWord(uint32_t word) { return uint8_t(word & (AttrReadOnly | AttrHidden | AttrSystem | AttrArchive)); }

EntryKind KindOf(uint32_t attributes, uint32_t reparseTag, bool volumeTarget) {
  EntryKind kind;
  const bool directory = (attributes & AttrDirectory) != 0;
  const bool reparse = (attributes & AttrReparsePoint) != 0;
  // Must come before the link test, which also accepts TagMountPoint: a mounted volume would
  // otherwise be reported as a link instead of a directory with MountRoot set.
  if (reparse && reparseTag == TagMountPoint && directory && volumeTarget) {
    kind.Type = EntryType::Directory;
    kind.MountRoot = true;
  } else if (reparse && (reparseTag == TagSymlink || reparseTag == TagMountPoint)) {
    kind.Type = EntryType::Link;
    // A link keeps its own type; the directory bit only tells what it was made to lead to.
    kind.LinkToDirectory = directory;
  } else if (attributes & AttrDevice) {
    kind.Type = EntryType::Special;
  } else {
    // Any other tag (cloud files, deduplication, app links) leaves an
    // ordinary entry.
    kind.Type = directory ? EntryType::Directory : EntryType::Regular;
  }
  return kind;
}

bool IsVolumeTarget(std::u16string_view target) {
  constexpr std::u16string_view prefix = u"\\??\\Volume{";
  // The size is compared first because substr would silently give a shorter piece for a short
  // target.
  return target.size() >= prefix.size() && SameLetters(target.substr(0, prefix.size()), prefix);
}

std::u16string LinkTargetPath(std::u16string_view substitute) {
  constexpr std::u16string_view nt = u"\\??\\";
  if (!substitute.starts_with(nt)) return std::u16string(substitute);
  substitute.remove_prefix(nt.size());
  if (substitute.size() >= 4 && SameLetters(substitute.substr(0, 4), u"UNC\\"))
    return u"\\\\" + std::u16string(substitute.substr(4));
  return std::u16string(substitute);
}

bool IsReservedDeviceName(std::u16string_view name) {
  // The part before the first dot, without trailing blanks.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && (base.back() == u' ' || base.back() == u'.')) base.remove_suffix(1);
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL"})
    if (SameLetters(base, device)) return true;
  // One digit from 1 to 9 must end the four units, so COM0 and COM10 are ordinary names.
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9')
    return SameLetters(base.substr(0, 3), u"COM") || SameLetters(base.substr(0, 3), u"LPT");
  return false;
}

std::u16string StoredShortName(std::u16string_view shortName, std::u16string_view longName) {
  // The comparison is exact: a short name that differs from the long one in case alone is kept.
  if (shortName.empty() || shortName == longName) return u"";
  return std::u16string(shortName);
}

std::u16string DriveDirectoryIn(const std::vector<std::u16string>& block, char letter) {
  const char16_t upper = Upper(char16_t(letter));
  // The first well-formed entry for the letter decides; a value on another drive ends the search
  // with "".
  for (const std::u16string& entry : block) {
    // "=C:=C:\DIR": the name is "=C:", the value a path on that drive.
    if (entry.size() < 7 || entry[0] != u'=' || Upper(entry[1]) != upper || entry[2] != u':' || entry[3] != u'=')
      continue;
    // The seven units asked for above are "=C:=" and at least "C:\", so value[0] to value[2]
    // exist.
    const std::u16string_view value = std::u16string_view(entry).substr(4);
    if (Upper(value[0]) != upper || value[1] != u':' || value[2] != u'\\') return u"";
    return std::u16string(value);
  }
  return u"";
}

// The test for an empty entry comes first, so that entry[0] is there to read.
bool IsVariable(std::u16string_view entry) { return !entry.empty() && entry[0] != u'=' && entry.find(u'=') != 0; }

Volume VolumeOfFigures(uint32_t sectorsPerCluster, uint32_t bytesPerSector, uint64_t totalBytes, uint64_t freeBytes) {
  Volume volume;
  volume.Ready = true;
  // Counted in bytes: the clusters are those bytes over the cluster's.
  volume.FragmentBytes = 1;
  volume.Blocks = totalBytes;
  volume.AvailableBlocks = freeBytes;
  volume.SectorBytes = bytesPerSector != 0 ? bytesPerSector : 512;
  // Widened before multiplying, so the product is not cut to 32 bits.
  volume.ClusterBytes = uint64_t(sectorsPerCluster) * volume.SectorBytes;
  // Keeps the cluster size above zero for those who divide by it: figures of 0 and 0 give 512.
  if (volume.ClusterBytes == 0) volume.ClusterBytes = volume.SectorBytes;
  return volume;
}

namespace {

// 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr int64_t EpochTicks = 116444736000000000;

}  // namespace

int64_t SecondsOfFileTime(uint64_t fileTime) {
  // Signed, since a time before 1970 gives a negative count. One tick before it, -1, becomes -((1
  // + 9999999) / 10000000) = -1, where plain division would give 0.
  const int64_t ticks = int64_t(fileTime) - EpochTicks;
  // Floored, so that a time before 1970 keeps its second.
  return ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
}

int64_t NanosecondsOfFileTime(uint64_t fileTime) { return (int64_t(fileTime) - EpochTicks) * 100; }

}  // namespace host::windows
