// Find first / find next over the DOS view of host directories.
//
// A pattern is resolved component by component. A search keeps its directory
// open with its DOS names until it ends, and a later pattern that extends the
// directory of a running search resolves through it without listing anything
// again: that is how a walk lists every directory exactly once.
#include "platform/dos/search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/names/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drives.h"
#include "platform/dos/listing.h"
#include "platform/dos/path_text.h"
#include "platform/program/world.h"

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
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && UpperLetter(pattern[i]) != UpperLetter(name[i])) return false;
  return true;
}

// "*.*", "*" and the like: every name matches, none needs comparing.
bool MatchesEveryName(const std::string& fcb) { return fcb == std::string(11, '?'); }

bool PassesMask(uint8_t attr, uint8_t mask) {
  return (attr & (HiddenBit | SystemBit | DirectoryBit) & ~mask) == 0;
}

// What a listing delivers, in this order.
enum class SearchPhase { DotEntry, DotDotEntry, LabelEntry, HostEntries };

}  // namespace

struct SearchState : std::enable_shared_from_this<SearchState> {
  Listing Dir;
  uint8_t Drive = 0;
  // The pattern's directory text, upper-cased, is the text of the search it
  // extends followed by its own component. The texts of a chain of nested
  // searches are kept in one string, each search its first DirectoryLength
  // characters: a search appends its component when its base is the last of
  // the chain and cuts it off again when it ends. So a walk holds its path
  // once, and a running search is compared with one memcmp however deep.
  std::shared_ptr<const SearchState> Base;
  std::shared_ptr<std::string> Text;
  size_t DirectoryLength = 0;
  std::string Pattern;      // FCB form of the last component
  bool MatchesAll = false;  // "*.*": no name needs comparing
  uint8_t Mask = 0;
  SearchPhase Phase = SearchPhase::DotEntry;
  size_t NextEntry = 0;      // in HostEntries: the index of the next entry to look at
  size_t Current = NoEntry;  // the entry delivered last
  std::string Found;         // host name of the entry a name lookup delivered
  bool Running = false;
  ~SearchState();
};

// The searches whose directories are open for patterns that extend them,
// the newest last.
struct RunningSearchList {
  std::vector<SearchState*> Searches;
};


namespace {

RunningSearchList& Running() { return WorldPart(World().Searches); }

void StopRunning(SearchState& state) {
  if (!state.Running) return;
  state.Running = false;
  if (state.Base && state.Base->Text == state.Text && state.Text->size() == state.DirectoryLength)
    state.Text->resize(state.Base->DirectoryLength);
  std::vector<SearchState*>& searches = Running().Searches;
  const auto it = std::find(searches.rbegin(), searches.rend(), &state);
  if (it != searches.rend()) searches.erase(std::next(it).base());
}

// True when the search's directory text begins `directory`.
bool BeginsDirectory(const SearchState& search, std::string_view directory) {
  if (search.DirectoryLength == 0 || search.DirectoryLength > directory.size()) return false;
  return directory.compare(0, search.DirectoryLength, *search.Text, 0, search.DirectoryLength) == 0;
}

// Gives a new running search its directory text, in its base's string when
// the base is the last of its chain.
void KeepDirectoryText(SearchState& state, std::shared_ptr<const SearchState> base, const std::string& directory) {
  if (base && base->Text->size() == base->DirectoryLength) {
    state.Text = base->Text;
    state.Text->append(directory, base->DirectoryLength);
  } else {
    state.Text = std::make_shared<std::string>(directory);
  }
  state.Base = std::move(base);
  state.DirectoryLength = directory.size();
}

struct Place {
  Listing Dir;
  size_t Hint = NoEntry;  // an entry likely to be the next component
};

// Where the resolution of a directory text starts.
struct Start {
  Place At;
  uint8_t Drive = 0;
  size_t Consumed = 0;  // characters of the text it stands for
  bool Follow = true;   // components resolved through a running search are never links
  std::shared_ptr<const SearchState> Base;
};

Listing EnterComponent(const Place& place, std::string_view component, bool follow) {
  if (component.empty()) return nullptr;
  if (component == ".") return place.Dir->Depth > 0 ? place.Dir : nullptr;
  if (component == "..") return OpenParentListing(place.Dir);
  const HostEntry* entry = FindEntry(*place.Dir, component, place.Hint);
  const EntryFacts* facts = entry ? StatEntry(*place.Dir, *entry) : nullptr;
  if (!facts || !(facts->Attr & DirectoryBit)) return nullptr;
  return OpenChildListing(place.Dir, *entry, follow);
}

// The newest running search that the directory text extends, else the root
// or current directory of the text's drive; no place when that is not ready.
Start FindStart(std::string_view directory) {
  for (auto it = Running().Searches.rbegin(); it != Running().Searches.rend(); ++it) {
    const SearchState& running = **it;
    if (!BeginsDirectory(running, directory)) continue;
    return {{running.Dir, running.Current}, running.Drive, running.DirectoryLength, false, running.shared_from_this()};
  }
  Start start;
  start.Drive = CurrentDrive();
  if (directory.size() >= 2 && directory[1] == ':') {
    start.Drive = DriveOfLetter(directory[0]);
    start.Consumed = 2;
  }
  const std::string& root = DriveHostRoot(start.Drive);
  if (root.empty()) return start;
  if (start.Consumed < directory.size() && directory[start.Consumed] == '\\') {
    start.At = {OpenListing(root, 0)};
    ++start.Consumed;
  } else {
    start.At = {OpenCurrentListing(start.Drive)};
  }
  return start;
}

// The directory named by a pattern's directory text ("" for the current one).
struct ResolvedDirectory {
  Listing Dir;
  uint8_t Drive = 0;
  std::shared_ptr<const SearchState> Base;  // the running search it was resolved through
};

ResolvedDirectory ResolveDirectory(std::string_view directory) {
  Start start = FindStart(directory);
  Place place = start.At;
  if (!place.Dir) return {};
  for (std::string_view component : SplitComponents(directory.substr(start.Consumed), '\\')) {
    place = {EnterComponent(place, component, start.Follow)};
    if (!place.Dir) return {};
  }
  return {place.Dir, start.Drive, std::move(start.Base)};
}

// A pattern, upper-cased, as its directory text and its last component.
struct PatternParts {
  std::string Directory, Name;
  std::string Typed;  // the last component as it was given
};

PatternParts SplitPattern(std::string_view pattern) {
  const std::string upper = UpperDos(pattern);
  const size_t split = upper.find_last_of("\\:");
  const size_t nameStart = split == std::string::npos ? 0 : split + 1;
  return {upper.substr(0, nameStart), upper.substr(nameStart), std::string(pattern.substr(nameStart))};
}

// The name a lookup delivers for an entry that the typed name matched: its
// DOS name, unless the typed name differs from it only in letters beyond
// ASCII that DOS's table folds (café.txt for CAFÉ.TXT); then the typed name
// with a-z made capitals, so that a caller's exact comparison still holds.
std::string DeliveredName(std::string_view dosName, std::string_view typed) {
  std::string shown(typed);
  for (char& c : shown)
    if (c >= 'a' && c <= 'z') c = char(c - 0x20);
  return shown == dosName || UpperDos(shown) != dosName ? std::string(dosName) : shown;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The time of the "." or ".." entry of a directory.
uint32_t DotEntryTime(DirListing& dir, std::string_view name) {
  return PackDosTime(name == "." ? host::ModifyTimeOf(*dir.Host) : ParentModifyTime(dir));
}

void Deliver(SearchRecord& record, uint8_t attr, uint32_t time, int64_t size, std::string_view name) {
  record.Attr = attr;
  record.Time = time;
  record.Size = size;
  record.Name.assign(name);
  SearchStatus = 0;
}

void DeliverEntry(SearchRecord& record, const EntryFacts& facts, std::string_view name) {
  Deliver(record, facts.Attr, PackDosTime(facts.ModifyTime), facts.Size, name);
}

// Delivers "." or ".." when the search asks for it; false when it does not.
bool DeliverDotEntry(SearchRecord& record, std::string_view name) {
  SearchState& s = *record.State;
  if (s.Dir->Depth == 0 || !(s.Mask & DirectoryBit) || !FcbMatches(s.Pattern, FcbForm(name))) return false;
  Deliver(record, DirectoryBit, DotEntryTime(*s.Dir, name), 0, name);
  return true;
}

// Delivers the volume label in a root when the search asks for it.
bool DeliverLabel(SearchRecord& record) {
  SearchState& s = *record.State;
  if (s.Dir->Depth != 0 || !(s.Mask & VolumeLabelBit)) return false;
  const std::string label = DriveLabelName(s.Drive);
  if (label.empty() || !FcbMatches(s.Pattern, FcbForm(label))) return false;
  Deliver(record, VolumeLabelBit, PackDosTime(host::ModifyTimeOf(*s.Dir->Host)), 0, label);
  return true;
}

// Delivers the next entry of a wildcard listing, or ends the search.
void Advance(SearchRecord& record) {
  SearchState& s = *record.State;
  while (s.Phase != SearchPhase::HostEntries) {
    const SearchPhase phase = s.Phase;
    s.Phase = SearchPhase(int(phase) + 1);
    if (phase == SearchPhase::DotEntry && DeliverDotEntry(record, ".")) return;
    if (phase == SearchPhase::DotDotEntry && DeliverDotEntry(record, "..")) return;
    if (phase == SearchPhase::LabelEntry && DeliverLabel(record)) return;
  }
  DirListing& dir = *s.Dir;
  while (s.NextEntry < dir.Entries.size()) {
    const size_t i = s.NextEntry++;
    const HostEntry& entry = dir.Entries[i];
    if (!s.MatchesAll && !FcbMatches(s.Pattern, FcbForm(entry.DosName()))) continue;
    const EntryFacts* facts = StatEntry(dir, entry);
    if (!facts || !PassesMask(facts->Attr, s.Mask)) continue;
    s.Current = i;
    return DeliverEntry(record, *facts, entry.DosName());
  }
  SearchStatus = NoMoreFiles;
  StopRunning(s);
  s.Dir.reset();
}

// A name without wildcards: its DOS name, else a host name equal to it
// case-blind (delivered under the typed name's 8.3 cut), else the DOS rule.
void LookUpName(SearchRecord& record, const std::string& name, std::string_view typed) {
  SearchState& s = *record.State;
  DirListing& dir = *s.Dir;
  SearchStatus = NoMoreFiles;
  if (name == "." || name == "..") {
    if (dir.Depth > 0 && (s.Mask & DirectoryBit)) Deliver(record, DirectoryBit, DotEntryTime(dir, name), 0, name);
    return;
  }
  // An entry found by name remembers its host name, for OpenDosFile.
  const auto usable = [&](const HostEntry& e) -> const EntryFacts* {
    const EntryFacts* facts = StatEntry(dir, e);
    if (!facts || !PassesMask(facts->Attr, s.Mask)) return nullptr;
    s.Found = HostNameOf(dir, e);
    return facts;
  };
  for (const HostEntry& e : dir.Entries)
    if (e.DosName() == name)
      if (const EntryFacts* facts = usable(e)) return DeliverEntry(record, *facts, DeliveredName(e.DosName(), typed));
  for (const HostEntry& e : dir.Entries)
    if (HostNameMatches(dir, e, name))
      if (const EntryFacts* facts = usable(e))
        return DeliverEntry(record, *facts, DeliveredName(CutToDosName(name), CutToDosName(typed)));
  const std::string fcb = FcbForm(name);
  for (const HostEntry& e : dir.Entries)
    if (FcbMatches(fcb, FcbForm(e.DosName())))
      if (const EntryFacts* facts = usable(e)) return DeliverEntry(record, *facts, e.DosName());
}

std::shared_ptr<SearchState> NewSearch(ResolvedDirectory resolved, const std::string& name, uint8_t mask) {
  auto state = std::make_shared<SearchState>();
  state->Dir = std::move(resolved.Dir);
  state->Drive = resolved.Drive;
  state->Mask = mask;
  state->Pattern = FcbForm(name);
  state->MatchesAll = MatchesEveryName(state->Pattern);
  return state;
}

}  // namespace

SearchState::~SearchState() { StopRunning(*this); }

void FindFirstEntry(std::string_view pattern, uint8_t mask, SearchRecord& record) {
  CheckBreakInService();
  PaintWhileIdle();  // a walk of empty directories writes nothing, yet shows its screen
  record.State.reset();
  const PatternParts parts = SplitPattern(pattern);
  ResolvedDirectory resolved = ResolveDirectory(parts.Directory);
  if (!resolved.Dir) {
    SearchStatus = PathNotFound;
    return;
  }
  const bool listsAll = !parts.Name.empty() && MatchesEveryName(FcbForm(parts.Name));
  // "." and ".." are the directory and its parent, which need no listing: a
  // directory that may be searched but not listed has them too.
  const bool dotEntry = parts.Name == "." || parts.Name == "..";
  if (parts.Name.empty() ||
      !(dotEntry || (listsAll ? ReadWalkedEntries(*resolved.Dir) : ReadEntries(*resolved.Dir)))) {
    SearchStatus = FileNotFound;
    return;
  }
  std::shared_ptr<const SearchState> base = resolved.Base;
  record.State = NewSearch(std::move(resolved), parts.Name, mask);
  SearchState& state = *record.State;
  if (!HasWildcard(parts.Name)) {
    // One entry at most: nothing to keep open.
    LookUpName(record, parts.Name, parts.Typed);
    state.Dir.reset();
    return;
  }
  KeepDirectoryText(state, std::move(base), parts.Directory);
  state.Running = true;
  Running().Searches.push_back(&state);
  Advance(record);
}

void FindNextEntry(SearchRecord& record) {
  CheckBreakInService();
  PaintWhileIdle();
  if (!record.State || !record.State->Dir) {
    SearchStatus = NoMoreFiles;
    return;
  }
  Advance(record);
}

bool OpenDosFile(std::string_view dosPath, host::File& file) {
  const PatternParts parts = SplitPattern(dosPath);
  ResolvedDirectory resolved = ResolveDirectory(parts.Directory);
  if (!resolved.Dir || parts.Name.empty() || HasWildcard(parts.Name) || !ReadEntries(*resolved.Dir)) return false;
  Listing dir = resolved.Dir;
  SearchRecord record;
  record.State = NewSearch(std::move(resolved), parts.Name, AnyFile);
  const int savedStatus = SearchStatus;
  LookUpName(record, parts.Name, parts.Typed);
  const bool found = SearchStatus == 0;
  SearchStatus = savedStatus;
  return found && host::OpenFile(*dir->Host, record.State->Found.c_str(), file);
}

bool ReadRootEntry(std::string_view path, SearchRecord& record) {
  const std::string upper = UpperDos(path);
  if (upper.size() != 3 || upper[1] != ':' || upper[2] != '\\') return false;
  const std::string& root = DriveHostRoot(DriveOfLetter(upper[0]));
  const host::DirRef dir = root.empty() ? nullptr : host::OpenDirectory(root);
  if (!dir) return false;
  record.State.reset();
  Deliver(record, DirectoryBit, PackDosTime(host::ModifyTimeOf(*dir)), 0, "");
  return true;
}
