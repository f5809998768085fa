// The command line and the environment as DOS text. A host path (as the host
// tells one from DOS text) is written as the DOS path of the same file on the drive that holds
// it; a component typed exactly as a host name names that entry, written by
// its DOS name where its text would reach another entry or none.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/host/files.h"
#include "platform/dos/listing.h"
#include "platform/dos/path_text.h"
#include "platform/program/world.h"

struct CommandLine {
  std::vector<std::string> HostForms;  // as the host gave them, blanks at the ends removed
  std::vector<std::string> Arguments;  // their DOS text
};

namespace {

constexpr int LinkLimit = 40;  // as the host allows when it resolves a path

CommandLine& Command() { return WorldPart(World().Command); }

bool IsBlank(char c) { return uint8_t(c) <= 32; }

std::string_view WithoutBlanksAtEnds(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Converted(std::string_view host) { return HostToDos(host, '_'); }

// The DOS text of a component typed in `dir`, and the entry it names there.
std::string ComponentText(const Listing& dir, std::string_view typed, const HostEntry*& named) {
  const std::string text = Converted(typed);
  named = nullptr;
  if (!dir) return text;
  // A directory that cannot be listed holds only the names typed in it: a
  // path that passes through it notes its own.
  if (!ReadEntries(*dir) || dir->Names->OnlyTyped) {
    NoteTypedName(*dir, typed);
    return text;
  }
  const HostEntry* reached = FindEntry(*dir, UpperDos(text));
  for (const HostEntry& e : dir->Entries) {
    if (HostNameOf(*dir, e) != typed) continue;
    named = &e;
    return reached == &e ? text : std::string(e.DosName());
  }
  named = reached;
  return text;
}

// The directory an entry of `dir` leads to, through links.
Listing Descend(const Listing& dir, const HostEntry* entry, std::string_view typed) {
  if (!dir) return nullptr;
  if (!entry) return OpenChildListingByName(dir, typed);
  const EntryFacts* facts = StatEntry(*dir, *entry);
  if (!facts || !(facts->Attr & DirectoryBit)) return nullptr;
  return OpenChildListing(dir, *entry, true);
}

// A host directory resolved as realpath resolves one: where its absolute
// path starts, its components without links, "." or "..", and the directory
// itself.
struct HostPlace {
  std::string Start;
  std::vector<std::string> Components;
  host::DirRef Dir;
};

// The place where an absolute host path starts, or with `start` "" the
// working directory, as the host writes its path.
bool StartHostPlace(const std::string& start, HostPlace& place) {
  place.Components.clear();
  if (!start.empty()) {
    place.Start = start;
    place.Dir = host::OpenDirectory(start);
    return place.Dir != nullptr;
  }
  const std::string cwd = host::WorkingDirectory();
  if (cwd.empty()) return false;
  host::PathParts parts = host::SplitHostPath(cwd, false);
  if (parts.Start.empty()) return false;
  place.Start = std::move(parts.Start);
  for (std::string& c : parts.Components)
    if (!c.empty()) place.Components.push_back(std::move(c));
  place.Dir = host::OpenWorkingDirectory();
  return place.Dir != nullptr;
}

// Follows `components` from `place`, component by component from directory
// handles, so that no length limit applies.
bool FollowHostComponents(HostPlace& place, std::vector<std::string> pending) {
  int links = 0;
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const std::string component = std::move(pending.back());
    pending.pop_back();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (place.Components.empty()) continue;
      place.Components.pop_back();
      place.Dir = host::OpenParent(place.Dir);
      if (!place.Dir) return false;
      continue;
    }
    host::Facts facts;
    if (!host::StatEntry(*place.Dir, component.c_str(), facts)) return false;
    if (facts.Type == host::EntryType::Link) {
      std::string target;
      if (++links > LinkLimit || !host::ReadLink(*place.Dir, component.c_str(), target)) return false;
      const host::PathParts parts = host::SplitHostPath(target, false);
      if (!parts.Start.empty() && !StartHostPlace(parts.Start, place)) return false;
      for (auto it = parts.Components.rbegin(); it != parts.Components.rend(); ++it) pending.push_back(*it);
      continue;
    }
    if (facts.Type != host::EntryType::Directory) return false;
    place.Dir = host::OpenChild(place.Dir, component.c_str(), false, facts.Identity);
    if (!place.Dir) return false;
    place.Components.push_back(component);
  }
  return true;
}

// Where the directory part of a host path does not exist, the text is only
// converted, separators and all, and fails as DOS fails it: no drive is put in
// front of it, since no drive can be told for a path that leads nowhere.
std::string ConvertedHostPath(std::string_view text) {
  std::string dos = Converted(text);
  const char separator = host::PathSeparator();
  for (char& c : dos)
    if (c == separator) c = '\\';
  return dos;
}

// A host path, in its parts, as the DOS path of the same file; `text` is what
// was typed. With `targetLink`, a last component that is a link to a
// directory is the directory it leads to.
std::string HostPathToDos(host::PathParts parts, std::string_view text, bool targetLink) {
  std::vector<std::string> components = std::move(parts.Components);
  const bool trailing = parts.Trailing;
  std::string last;
  if (!trailing && !components.empty()) {
    last = std::move(components.back());
    components.pop_back();
  }
  HostPlace place;
  if (!StartHostPlace(parts.Start, place) || !FollowHostComponents(place, components)) return ConvertedHostPath(text);
  // A last component that is ".", "..", a directory, or a link to one when it
  // names the target, is resolved with the rest.
  host::Facts facts;
  if (last == "." || last == ".." ||
      (!last.empty() && host::StatEntry(*place.Dir, last.c_str(), facts) &&
       (facts.Type == host::EntryType::Directory || (targetLink && facts.LinkToDirectory)))) {
    if (!FollowHostComponents(place, {last})) return ConvertedHostPath(text);
    last.clear();
  }
  std::string hostPath = place.Start;
  for (const std::string& c : place.Components) hostPath = host::JoinPath(hostPath, c);
  std::string below;
  const uint8_t drive = DriveOfHostPath(hostPath, below);
  std::string dos = std::string(1, LetterOfDrive(drive)) + ":\\";
  Listing dir = OpenListing(DriveHostRoot(drive), 0);
  for (const std::string& c : host::SplitHostPath(below, false).Components) {
    if (c.empty()) continue;
    const HostEntry* named;
    dos += ComponentText(dir, c, named) + "\\";
    dir = Descend(dir, named, c);
  }
  if (!last.empty()) {
    const HostEntry* named;
    dos += ComponentText(dir, last, named);
  } else if (!trailing && dos.size() > 3) {
    dos.pop_back();
  }
  return dos;
}

// DOS text with the typed-name rule applied to each component; a link to a
// directory or a mount point as the last one is the directory on its own
// drive.
std::string TypedDosText(std::string_view text, bool targetLink) {
  uint8_t drive = CurrentDrive();
  std::string dos;
  std::string_view rest = text;
  if (text.size() >= 2 && text[1] == ':') {
    drive = DriveOfLetter(text[0]);
    dos = Converted(text.substr(0, 2));
    rest.remove_prefix(2);
  }
  if (DriveHostRoot(drive).empty()) return Converted(text);
  Listing dir;
  std::string hostPath;  // of `dir`, "" where it is not known
  if (!rest.empty() && rest[0] == '\\') {
    dir = OpenListing(DriveHostRoot(drive), 0);
    hostPath = DriveHostRoot(drive);
    dos += '\\';
    rest.remove_prefix(1);
  } else {
    dir = OpenCurrentListing(drive);
    const CurrentDirectory& current = CurrentDirectoryOf(drive);
    hostPath = current.Working ? host::WorkingDirectory() : current.Depth > 0 ? current.HostPath : DriveHostRoot(drive);
  }
  const std::vector<std::string_view> components = SplitComponents(rest, '\\');
  const HostEntry* named = nullptr;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string_view c = components[i];
    const bool lastOne = i + 1 == components.size();
    if (i > 0) dos += '\\';
    named = nullptr;
    if (c == "." || c == "..") {
      dos += c;
      if (dir && c == "..") dir = OpenParentListing(dir);
      if (!hostPath.empty()) hostPath = host::JoinPath(hostPath, c);
      continue;
    }
    dos += ComponentText(dir, c, named);
    if (named && !hostPath.empty()) {
      hostPath = host::JoinPath(hostPath, HostNameOf(*dir, *named));
    } else {
      hostPath.clear();
    }
    if (!lastOne) dir = Descend(dir, named, c);
  }
  if (!rest.empty() && rest.back() == '\\') dos += '\\';
  const EntryFacts* facts = targetLink && named && !hostPath.empty() ? StatEntry(*dir, *named) : nullptr;
  if (facts && (facts->Attr & (DirectoryBit | LinkBit)) == (DirectoryBit | LinkBit))
  {
    // The directory itself, as a host path that ends in a separator names it.
    host::PathParts parts = host::SplitHostPath(hostPath, false);
    parts.Trailing = true;
    return HostPathToDos(std::move(parts), hostPath, false);
  }
  return dos;
}

std::string DosTextOf(std::string_view hostText, bool target) {
  if (host::IsHostPath(hostText)) return HostPathToDos(host::SplitHostPath(hostText, true), hostText, target);
  return TypedDosText(hostText, target);
}

}  // namespace

std::vector<std::string> HostArguments(int argc, char** argv) { return host::CommandArguments(argc, argv); }

void SetCommandLine(const std::vector<std::string>& hostArguments) {
  Command().Arguments.clear();
  Command().HostForms.clear();
  for (const std::string& hostForm : hostArguments) {
    const std::string_view text = WithoutBlanksAtEnds(hostForm);
    if (text.empty()) continue;
    // Only the target is resolved on disk: the program reads no other
    // argument, and one in a huge or stalled directory must cost nothing.
    // The ends are DOS characters too: ¶ and § are CP437 codes below 32.
    const std::string dos = Command().Arguments.empty() ? DosTextOf(text, true) : Converted(text);
    const std::string_view argument = WithoutBlanksAtEnds(dos);
    if (argument.empty()) continue;
    Command().HostForms.emplace_back(text);
    Command().Arguments.emplace_back(argument);
  }
}

void SetCommandLine(int argc, char** argv) { SetCommandLine(HostArguments(argc, argv)); }

char HostPathMark() { return host::HostPathMark(); }

int ArgumentCount() { return int(Command().Arguments.size()); }

std::string ArgumentText(int n) { return n >= 1 && n <= ArgumentCount() ? Command().Arguments[size_t(n - 1)] : ""; }

std::string EnvironmentValue(std::string_view name) {
  const std::string key = UpperDos(name.substr(0, 31));
  for (std::string_view entry : host::Environment()) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || !host::SameEnvironmentName(entry.substr(0, equals), key)) continue;
    const std::string_view value = entry.substr(equals + 1);
    if (value.empty()) return "";
    // A path in the environment names what the program can do without.
    host::LookUpWithBound(true);
    std::string dos = DosTextOf(value, false);
    host::LookUpWithBound(false);
    return dos;
  }
  return "";
}
