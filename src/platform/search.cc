// Find first / find next over the DOS view of host directories.
//
// A pattern is resolved component by component. A search keeps its directory
// open with its DOS names until it ends, and a later pattern that extends the
// directory of a running search resolves through it without listing anything
// again: that is how a walk lists every directory exactly once.
#include <algorithm>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/terminal.h"

int SearchStatus = 0;

namespace {

constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int NoMoreFiles = 18;
constexpr size_t NoEntry = size_t(-1);

// The 11-character FCB form: name padded to 8, extension to 3, "*" as "?"s.
std::string FcbForm(std::string_view text) {
  std::string fcb(11, ' ');
  if (text == "." || text == "..") {
    fcb.replace(0, text.size(), text);
    return fcb;
  }
  const size_t dot = text.find('.');
  const auto fill = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t k = i; k < width; ++k) fcb[at + k] = '?';
        return;
      }
      fcb[at + i] = part[i];
    }
  };
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(text.substr(dot + 1), 8, 3);
  return fcb;
}

bool FcbMatches(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < 11; ++i) {
    char p = pattern[i], n = name[i];
    if (p == '?') continue;
    if (p >= 'a' && p <= 'z') p = char(p - 0x20);
    if (n >= 'a' && n <= 'z') n = char(n - 0x20);
    if (p != n) return false;
  }
  return true;
}

bool PassesMask(uint8_t attr, uint8_t mask) {
  return (attr & (HiddenBit | SystemBit | DirectoryBit) & ~mask) == 0;
}

}  // namespace

struct SearchState {
  Listing Dir;
  // The directory text of the pattern, upper-cased: kept in WalkKey when the
  // search is one of a chain of nested searches, each extending the last.
  std::string OwnKey;
  size_t KeyLength = 0;
  bool InWalkKey = false;
  std::string Pattern;
  bool MatchesAll = false;  // "*.*": no name needs comparing
  uint8_t Mask = 0;
  bool Single = false;  // a name without wildcards: one entry at most
  size_t Step = 0;      // 0 ".", 1 "..", 2 the label, 3 + i entry i
  size_t Current = NoEntry;
  std::string Found;  // host name of the entry a name lookup delivered
  bool Running = false;
  ~SearchState();
};

namespace {

std::vector<SearchState*> RunningSearches;

// The key of the innermost of a chain of nested running searches; the key of
// every search of the chain is a prefix of it. A deep walk so keeps its
// directory text once, not once a level.
std::string WalkKey;

std::string_view KeyOf(const SearchState& s) {
  return s.InWalkKey ? std::string_view(WalkKey).substr(0, s.KeyLength) : std::string_view(s.OwnKey);
}

void KeepKey(SearchState& state, const std::string& key, const SearchState* base) {
  state.KeyLength = key.size();
  if (key.empty()) return;  // the current directory: never a base to resolve through
  bool chained = false;
  if (base) {
    chained = base->InWalkKey && !RunningSearches.empty() && RunningSearches.back() == base;
  } else {
    chained = std::none_of(RunningSearches.begin(), RunningSearches.end(), [](const SearchState* s) { return s->InWalkKey; });
  }
  state.InWalkKey = chained;
  if (chained) {
    WalkKey = key;
  } else {
    state.OwnKey = key;
  }
}

void StopRunning(SearchState& state) {
  if (!state.Running) return;
  state.Running = false;
  const auto it = std::find(RunningSearches.rbegin(), RunningSearches.rend(), &state);
  if (it != RunningSearches.rend()) RunningSearches.erase(std::next(it).base());
}

struct Place {
  Listing Dir;
  size_t Hint = NoEntry;  // an entry likely to be the next component
};

// A host name equal to an upper-cased DOS text, case-blind (a-z); a name that
// lost characters on its way into CP437 never matches.
bool HostNameMatches(const HostEntry& entry, const std::string& upperName) {
  bool lost = false;
  const std::string converted = HostToDos(entry.HostName, '_', &lost);
  return !lost && UpperAscii(converted) == upperName;
}

// The entry of `dir` named `component`: by DOS name, else by host name.
HostEntry* FindByName(DirListing& dir, const std::string& component, size_t hint) {
  if (!ReadEntries(dir)) return nullptr;
  if (hint < dir.Entries.size() && dir.Entries[hint].DosName == component) return &dir.Entries[hint];
  for (HostEntry& e : dir.Entries)
    if (e.DosName == component) return &e;
  for (HostEntry& e : dir.Entries)
    if (HostNameMatches(e, component)) return &e;
  return nullptr;
}

Listing EnterComponent(const Place& place, const std::string& component, bool follow) {
  if (component.empty()) return nullptr;
  if (component == ".") return place.Dir->Depth > 0 ? place.Dir : nullptr;
  if (component == "..") return OpenParentDirectory(place.Dir);
  HostEntry* entry = FindByName(*place.Dir, component, place.Hint);
  if (!entry || !StatEntry(*place.Dir, *entry) || !(entry->Attr & DirectoryBit)) return nullptr;
  return OpenChildDirectory(place.Dir, *entry, follow);
}

bool StartPlace(const std::string& directory, Place& place, size_t& consumed, bool& follow,
                const SearchState*& base) {
  base = nullptr;
  for (auto it = RunningSearches.rbegin(); it != RunningSearches.rend(); ++it) {
    const SearchState& running = **it;
    if (running.KeyLength == 0 || running.KeyLength > directory.size()) continue;
    if (directory.compare(0, running.KeyLength, KeyOf(running)) != 0) continue;
    place = {running.Dir, running.Current};
    consumed = running.KeyLength;
    follow = false;
    base = &running;
    return true;
  }
  char drive = char('@' + CurrentDrive());
  size_t at = 0;
  if (directory.size() >= 2 && directory[1] == ':') {
    drive = directory[0];
    at = 2;
  }
  const std::string root = DriveHostRoot(drive);
  if (root.empty()) return false;
  if (at < directory.size() && directory[at] == '\\') {
    place = {OpenHostDirectory(root, 0)};
    ++at;
  } else {
    const CurrentDirectory& current = CurrentDirectoryOf(drive);
    place = {OpenHostDirectory(current.HostPath, current.Depth)};
  }
  consumed = at;
  follow = true;
  return place.Dir != nullptr;
}

// The directory named by a pattern's directory text ("" for the current one);
// `base` is the running search it was resolved through, if any.
Listing ResolveDirectory(const std::string& directory, const SearchState*& base) {
  Place place;
  size_t at = 0;
  bool follow = true;
  if (!StartPlace(directory, place, at, follow, base)) return nullptr;
  while (at < directory.size()) {
    size_t end = directory.find('\\', at);
    if (end == std::string::npos) end = directory.size();
    const std::string component = directory.substr(at, end - at);
    at = end + 1;
    place = {EnterComponent(place, component, follow)};
    if (!place.Dir) return nullptr;
  }
  return place.Dir;
}

// A pattern, upper-cased, as its directory text and its last component.
void SplitPattern(std::string_view pattern, std::string& directory, std::string& name) {
  const std::string upper = UpperAscii(pattern);
  const size_t split = upper.find_last_of("\\:");
  directory = split == std::string::npos ? "" : upper.substr(0, split + 1);
  name = upper.substr(directory.size());
}

// The time of the "." or ".." entry of a directory.
uint32_t DotEntryTime(DirListing& dir, const std::string& name) {
  return PackDosTime(name == "." ? dir.ModifyTime : ParentModifyTime(dir));
}

void Deliver(SearchRecord& record, uint8_t attr, uint32_t time, int64_t size, std::string_view name) {
  record.Attr = attr;
  record.Time = time;
  record.Size = size;
  record.Name.assign(name);
  SearchStatus = 0;
}

void DeliverEntry(SearchRecord& record, const HostEntry& entry, std::string_view name) {
  Deliver(record, entry.Attr, PackDosTime(entry.ModifyTime), entry.Size, name);
}

// Delivers the next entry of a wildcard listing, or ends the search.
void Advance(SearchRecord& record) {
  SearchState& s = *record.State;
  DirListing& dir = *s.Dir;
  for (; s.Step < 3; ++s.Step) {
    if (s.Step < 2) {
      const std::string name = s.Step == 0 ? "." : "..";
      if (dir.Depth == 0 || !(s.Mask & DirectoryBit) || !FcbMatches(s.Pattern, FcbForm(name))) continue;
      ++s.Step;
      return Deliver(record, DirectoryBit, DotEntryTime(dir, name), 0, name);
    }
    if (dir.Depth != 0 || !(s.Mask & VolumeLabelBit)) continue;
    const std::string_view key = KeyOf(s);
    const std::string label = DriveLabelName(key.size() >= 2 && key[1] == ':' ? key[0] : char('@' + CurrentDrive()));
    if (label.empty() || !FcbMatches(s.Pattern, FcbForm(label))) continue;
    ++s.Step;
    return Deliver(record, VolumeLabelBit, PackDosTime(dir.ModifyTime), 0, label);
  }
  while (s.Step - 3 < dir.Entries.size()) {
    const size_t i = s.Step++ - 3;
    HostEntry& entry = dir.Entries[i];
    if (!s.MatchesAll && !FcbMatches(s.Pattern, FcbForm(entry.DosName))) continue;
    if (!StatEntry(dir, entry) || !PassesMask(entry.Attr, s.Mask)) continue;
    s.Current = i;
    return DeliverEntry(record, entry, entry.DosName);
  }
  SearchStatus = NoMoreFiles;
  StopRunning(s);
  s.Dir.reset();
}

// A name without wildcards: its DOS name, else a host name equal to it
// case-blind (delivered under the typed name's 8.3 cut), else the DOS rule.
void LookUpName(SearchRecord& record, const std::string& name) {
  SearchState& s = *record.State;
  DirListing& dir = *s.Dir;
  SearchStatus = NoMoreFiles;
  if (name == "." || name == "..") {
    if (dir.Depth > 0 && (s.Mask & DirectoryBit)) Deliver(record, DirectoryBit, DotEntryTime(dir, name), 0, name);
    return;
  }
  // An entry found by name remembers its host name, for OpenDosFile.
  const auto usable = [&](HostEntry& e) {
    if (!StatEntry(dir, e) || !PassesMask(e.Attr, s.Mask)) return false;
    s.Found = e.HostName;
    return true;
  };
  for (HostEntry& e : dir.Entries)
    if (e.DosName == name && usable(e)) return DeliverEntry(record, e, e.DosName);
  for (HostEntry& e : dir.Entries)
    if (HostNameMatches(e, name) && usable(e)) return DeliverEntry(record, e, CutToDosName(name));
  const std::string fcb = FcbForm(name);
  for (HostEntry& e : dir.Entries)
    if (FcbMatches(fcb, FcbForm(e.DosName)) && usable(e)) return DeliverEntry(record, e, e.DosName);
}

}  // namespace

SearchState::~SearchState() { StopRunning(*this); }

void FindFirstEntry(std::string_view pattern, uint8_t mask, SearchRecord& record) {
  CheckBreak();
  PaintIfDue();  // a walk of empty directories writes nothing, yet shows its screen
  record.State.reset();
  std::string directory, name;
  SplitPattern(pattern, directory, name);
  const SearchState* base = nullptr;
  Listing dir = ResolveDirectory(directory, base);
  if (!dir) {
    SearchStatus = PathNotFound;
    return;
  }
  if (name.empty() || !ReadEntries(*dir)) {
    SearchStatus = FileNotFound;
    return;
  }
  auto state = std::make_shared<SearchState>();
  state->Dir = std::move(dir);
  state->Mask = mask;
  state->Single = name.find_first_of("*?") == std::string::npos;
  state->Pattern = FcbForm(name);
  state->MatchesAll = state->Pattern == std::string(11, '?');
  record.State = state;
  if (state->Single) {
    LookUpName(record, name);
    state->Dir.reset();
    return;
  }
  KeepKey(*state, directory, base);
  state->Running = true;
  RunningSearches.push_back(state.get());
  Advance(record);
}

void FindNextEntry(SearchRecord& record) {
  CheckBreak();
  PaintIfDue();
  if (!record.State || !record.State->Dir) {
    SearchStatus = NoMoreFiles;
    return;
  }
  Advance(record);
}

// Opens the host file a DOS path names, found by the rules of a search.
int OpenDosFile(std::string_view dosPath, int flags) {
  std::string directory, name;
  SplitPattern(dosPath, directory, name);
  const SearchState* base = nullptr;
  Listing dir = ResolveDirectory(directory, base);
  if (!dir || name.empty() || name.find_first_of("*?") != std::string::npos || !ReadEntries(*dir)) return -1;
  SearchRecord record;
  record.State = std::make_shared<SearchState>();
  record.State->Dir = dir;
  record.State->Mask = AnyFile;
  const int savedStatus = SearchStatus;
  LookUpName(record, name);
  const bool found = SearchStatus == 0;
  SearchStatus = savedStatus;
  if (!found) return -1;
  const int fd = ListingFd(*dir);
  return fd < 0 ? -1 : openat(fd, record.State->Found.c_str(), flags);
}

bool ReadRootEntry(std::string_view path, SearchRecord& record) {
  const std::string upper = UpperAscii(path);
  if (upper.size() != 3 || upper[1] != ':' || upper[2] != '\\') return false;
  const std::string root = DriveHostRoot(upper[0]);
  struct stat st {};
  if (root.empty() || stat(root.c_str(), &st) != 0) return false;
  record.State.reset();
  Deliver(record, DirectoryBit, PackDosTime(st.st_mtime), 0, "");
  return true;
}
