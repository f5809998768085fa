// Directories, files, volumes and the process's surroundings on the fake
// machine, as the POSIX host gives them: a directory is held by its node as
// a descriptor holds it, lookups need the search permission and listings the
// read permission, and scans may run on any thread (the tree's lock is taken
// shared by every call that only reads).
#include <algorithm>
#include <cstring>

#include "platform/host/fake/state.h"
#include "platform/host/fake/tree.h"
#include "platform/host/files.h"
#include "platform/host/slash_paths.h"

namespace host {

// A directory as DirRef hands it out. The identity, times and Leaf are a snapshot from when it was
// made and do not move with later changes, while names and entries are read live through Node.
struct Dir {
  // Null for a directory opened by path, as the working directory or through ".."; OpenParent and
  // ParentModifyTimeOf then ask the tree instead. A Dir keeps its chain of parents alive, which
  // NodeOf needs to look up a directory made from a scan.
  DirRef Parent;
  std::string Name;    // in Parent, or the path it was opened by
  bool Follow = true;
  fake::NodeRef Node;  // null for the directory of a scan until it is used
  bool Readable = false;  // it could be read when it was opened
  FileId Identity;
  int64_t ModifyTime = 0;
  int64_t ChangeStamp = 0;
  bool Leaf = false;  // it held no directory when opened
};

namespace {

using fake::Machine;
using fake::NodeRef;

// The caller must keep the returned lock in a named variable, or it is released at once. The
// helpers here do not lock for themselves, so call them with it held. A function that holds it
// must not call another one that takes it, since a shared_mutex may not be locked twice by one
// thread.
std::shared_lock<std::shared_mutex> Reading(Machine& machine) {
  return std::shared_lock<std::shared_mutex>(machine.TreeLock);
}

// Takes the snapshot from `node`, which must not be null, so the lock has to be held.
DirRef MakeDir(const NodeRef& node, DirRef parent, std::string name, bool follow) {
  auto dir = std::make_shared<Dir>();
  dir->Parent = std::move(parent);
  dir->Name = std::move(name);
  dir->Follow = follow;
  dir->Node = node;
  dir->Readable = node->OwnerCanRead;
  dir->Identity = node->Identity;
  // Both come from one time: whole seconds to show, nanoseconds to compare, so that two changes
  // within one second can still be told apart.
  dir->ModifyTime = fake::SecondsOf(node->ModifyNs);
  dir->ChangeStamp = node->ModifyNs;
  // As a POSIX file system that counts links tells it.
  if (node->Directory) {
    // A link to a directory does not count, as its own type is Link. Anything in Covered makes it
    // no leaf, whatever the entries are.
    dir->Leaf = node->Directory->Covered.empty() &&
                std::none_of(node->Directory->Entries.begin(), node->Directory->Entries.end(),
                             [](const auto& entry) { return entry.second->Type == EntryType::Directory; });
  }
  return dir;
}

// The node of a directory; one made from a scan is looked up through its
// parent when first used, and must then still be that directory.
NodeRef NodeOf(Dir& dir) {
  // Once found, the node is kept, so a later rename or removal of the directory does not lose it.
  if (dir.Node) return dir.Node;
  if (!dir.Parent) return nullptr;
  // Climbs until a parent already has its node, then looks up each name on the way down. For a/b/c
  // all made from scans, c asks b and b asks a.
  const NodeRef parent = NodeOf(*dir.Parent);
  if (!parent || !parent->OwnerCanSearch) return nullptr;
  bool covered;
  NodeRef node = fake::Child(*parent, dir.Name, covered);
  // The name may have been given to something else since the scan: a file or a link has no
  // Directory, another directory has another Identity. Nothing is stored on failure, so the next
  // call looks again.
  if (!node || !node->Directory || !(node->Identity == dir.Identity)) return nullptr;
  // A directory made from a scan learns only here whether it can be read, so callers must call
  // NodeOf before they look at Readable.
  dir.Readable = node->OwnerCanRead;
  dir.Node = std::move(node);
  return dir.Node;
}

// The entry `name` of a directory node, as a lookup sees it; null where the
// directory may not be searched.
NodeRef LookUp(const NodeRef& dir, const char* name, bool& covered) {
  // Set before the early returns, so callers may pass a variable they have not initialised.
  covered = false;
  if (!dir || !dir->Directory || !dir->OwnerCanSearch) return nullptr;
  return fake::Child(*dir, name, covered);
}

// Follows `entry` when it is a link, resolving its text from `dir`, the directory the link lies
// in; "b/file.txt" found in /a leads to /a/b/file.txt. Null and anything that is not a link come
// back unchanged.
NodeRef Followed(const Machine& machine, const NodeRef& dir, NodeRef entry) {
  if (!entry || entry->Type != EntryType::Link) return entry;
  // The link in hand already uses one of the links allowed, so the rest of the chain gets one
  // fewer.
  int links = fake::LinkLimit - 1;
  return fake::Resolve(machine, dir, entry->Data, true, true, links);
}

// Stops and returns false as soon as the sink refuses a name. `dir` must be a directory. No
// permission is tested here: ReadNames and FillScan do that.
bool GiveNames(const fake::Node& dir, NameSink& sink) {
  for (const auto& [name, node] : dir.Directory->Entries)
    if (!(node->ShortName.empty() ? sink.Add(name.data(), name.size())
                                  : sink.AddWithShortName(name.data(), name.size(), node->ShortName)))
      return false;
  return true;
}

// Describes the entry itself, so a link is told as a link. When the lookup fails, `facts` keeps
// what it held.
bool Stat(Machine& machine, const NodeRef& dir, const char* name, Facts& facts) {
  bool covered;
  const NodeRef entry = LookUp(dir, name, covered);
  if (!entry) return false;
  facts = fake::FactsOf(machine, dir, entry, name, covered);
  return true;
}

// Scans and files hold a handle each, counted against the machine's limit.
struct Handle {
  // Keeps the node alive while the handle is open, even when its last name is removed from the
  // tree.
  NodeRef Node;
  // The next byte ReadFile gives; a scan leaves it at 0.
  int64_t Position = 0;
  // The counter this handle was counted in, held here so that giving it back needs no machine.
  std::shared_ptr<std::atomic<int64_t>> Count;
};

bool TakeHandle(Machine& machine, const NodeRef& node, intptr_t& handle) {
  // Adds first and tests the old count, because threads under the shared lock may come here
  // together and a test before the add could let two through. With a limit of 3 the old counts 0,
  // 1 and 2 pass; 3 is refused and its add undone.
  if (machine.OpenHandles->fetch_add(1) >= int64_t(machine.OpenFileLimit)) {
    machine.OpenHandles->fetch_sub(1);
    return false;
  }
  // The handle's number is the address of this object. The Scan or File owns it from here until
  // GiveBackHandle deletes it.
  handle = reinterpret_cast<intptr_t>(new Handle{node, 0, machine.OpenHandles});
  return true;
}

// Nothing is checked: `handle` must come from TakeHandle and not have been given back.
Handle& HandleOf(intptr_t handle) { return *reinterpret_cast<Handle*>(handle); }

void GiveBackHandle(intptr_t& handle) {
  // A negative handle means none is open. As it is set to -1 below, closing twice counts down just
  // once.
  if (handle < 0) return;
  Handle* h = reinterpret_cast<Handle*>(handle);
  // Must come before the delete, since the pointer to the counter lives in the handle.
  h->Count->fetch_sub(1);
  delete h;
  handle = -1;
}

// A scan both lists and looks up, so it needs both permissions from the start. `scan` is touched
// only on success.
bool FillScan(Machine& machine, const NodeRef& node, Scan& scan) {
  if (!node || !node->Directory || !node->OwnerCanRead || !node->OwnerCanSearch) return false;
  // The last step that can fail: every refusal for the node's sake comes before it, so none leaves
  // a handle counted.
  if (!TakeHandle(machine, node, scan.Handle)) return false;
  scan.Identity = node->Identity;
  scan.ModifyTime = fake::SecondsOf(node->ModifyNs);
  scan.ChangeStamp = node->ModifyNs;
  // What ScanChildUnchanged compares later.
  scan.StatusStamp = node->StatusStamp;
  return true;
}

}  // namespace

namespace {

// Chooses between the two kinds of machine for all path handling here: with letters, "X:\" roots
// and backslashes; without, POSIX paths taken as they are.
bool HasOwnLetters(const Machine& machine) { return !machine.DriveLetters.empty(); }

// A host path as the tree's own path: on a drive-letter machine "X:\A\B"
// is the directory of X: and A/B below it; "" for a letter it has not.
std::string TreePath(const Machine& machine, std::string_view hostPath) {
  if (!HasOwnLetters(machine)) return std::string(hostPath);
  // Text without a full "X:\" in front, such as "X:" or a relative path, goes through unchanged.
  if (hostPath.size() < 3 || hostPath[1] != ':' || hostPath[2] != '\\') return std::string(hostPath);
  // The letter is folded to upper case, so "d:\" finds the root of D.
  const char letter = hostPath[0] >= 'a' && hostPath[0] <= 'z' ? char(hostPath[0] - 'a' + 'A') : hostPath[0];
  const auto root = machine.DriveLetters.find(letter);
  if (root == machine.DriveLetters.end()) return "";
  std::string path = root->second;
  // Adds a slash only when something follows and the root does not end in one. With D: at /d,
  // "D:\A\B" becomes /d/A/B and "D:\" stays /d; with C: at /, "C:\A" becomes /A. A root must not
  // be empty, as back() needs a character.
  if (hostPath.size() > 3 && path.back() != '/') path += '/';
  for (char c : hostPath.substr(3)) path += c == '\\' ? '/' : c;
  return path;
}

// The part of a tree path below a directory of the tree, component-wise.
bool TreeBelow(std::string_view path, std::string_view directory, std::string& below) {
  // The root needs its own case because it ends in the slash that the test below looks for after
  // the directory: in "/a", the character after "/" is 'a'. `path` must not be empty, or substr(1)
  // throws.
  if (directory == "/") {
    below = path.substr(1);
  } else if (path == directory) {
    below.clear();
  } else if (path.size() > directory.size() && path.starts_with(directory) && path[directory.size()] == '/') {
    // Got here only when a slash follows the directory, so /homework is not below /home, while
    // /home/x gives "x".
    below = path.substr(directory.size() + 1);
  } else {
    return false;
  }
  return true;
}

// The tree's path of a directory as the drive-letter machine writes it: on
// the letter whose root is its longest prefix.
std::string LetterPath(const Machine& machine, const std::string& treePath) {
  // An empty path is that of a directory no longer in the tree and stays empty on both kinds of
  // machine.
  if (!HasOwnLetters(machine) || treePath.empty()) return treePath;
  const std::pair<const char, std::string>* best = nullptr;
  std::string below, rest;
  // TreeBelow writes `rest` for each root that fits, but `below` is taken only from the longest so
  // far. With C: at / and D: at /d, the path /d/x/y first fits C: with "d/x/y"; D: then wins, and
  // the result is "D:\x\y". A tie keeps the first letter.
  for (const auto& drive : machine.DriveLetters)
    if ((!best || drive.second.size() > best->second.size()) && TreeBelow(treePath, drive.second, rest)) {
      best = &drive;
      below = rest;
    }
  // A directory below no letter's root cannot be written on such a machine.
  if (!best) return "";
  std::string path = std::string(1, best->first) + ":\\";
  for (char c : below) path += c == '/' ? '\\' : c;
  return path;
}

}  // namespace

DirRef OpenDirectory(const std::string& hostPath) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef node = fake::ResolvePath(machine, TreePath(machine, hostPath), true, true);
  // Null also when the path ends at something other than a directory. No parent is recorded, and
  // the name is the path as given, before TreePath changed it.
  return node && node->Directory ? MakeDir(node, nullptr, hostPath, true) : nullptr;
}

// `parent` must not be null. `follow` decides both whether a link may be passed through and
// whether `expected` is looked at.
DirRef OpenChild(const DirRef& parent, const char* name, bool follow, const FileId& expected) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef dir = NodeOf(*parent);
  bool covered;
  NodeRef child = LookUp(dir, name, covered);
  // Must be tested before Followed, which would replace the link by its target.
  if (child && child->Type == EntryType::Link && !follow) return nullptr;
  child = Followed(machine, dir, std::move(child));
  if (!child || !child->Directory) return nullptr;
  // Without following, the caller can insist on the directory it saw earlier: if another has taken
  // the name, the result is null. An empty `expected` accepts whichever is there.
  if (!follow && !(expected == FileId{}) && !(child->Identity == expected)) return nullptr;
  // The parent is the directory the name was found in, even when a link led elsewhere: after
  // following /a/abs to /a/b/c, OpenParent gives /a and not /a/b.
  return MakeDir(child, parent, name, follow);
}

DirRef OpenParent(const DirRef& dir) {
  if (dir->Parent) return dir->Parent;
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef node = NodeOf(*dir);
  if (!node || !node->OwnerCanSearch) return nullptr;
  // With no parent recorded, ".." of the node as it stands now is used, so a directory renamed
  // since gives its new parent. That lookup takes place in the directory itself, hence the search
  // permission asked for above.
  const NodeRef parent = fake::DotDot(machine, node);
  return parent ? MakeDir(parent, nullptr, dir->Name + "/..", true) : nullptr;
}

// This and the plain getters below read the snapshot, so they take no lock and do not see later
// changes.
FileId IdentityOf(const Dir& dir) { return dir.Identity; }

int64_t ModifyTimeOf(const Dir& dir) { return dir.ModifyTime; }

int64_t ChangeStampOf(const Dir& dir) { return dir.ChangeStamp; }

// The fake machine answers from its memory.
bool IsQuickLeaf(const Dir& dir) { return dir.Leaf; }

// Where the parent is recorded, its time is the one from when it was opened; otherwise the time is
// read now. 0 when the parent cannot be reached.
int64_t ParentModifyTimeOf(Dir& dir) {
  if (dir.Parent) return dir.Parent->ModifyTime;
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef node = NodeOf(dir);
  const NodeRef parent = node && node->OwnerCanSearch ? fake::DotDot(machine, node) : nullptr;
  return parent ? fake::SecondsOf(parent->ModifyNs) : 0;
}

bool ReadNames(Dir& dir, NameSink& sink) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef node = NodeOf(dir);
  // Readable was settled when the directory was opened, so permission taken away later does not
  // stop the listing, as with an open descriptor. The names are those of now.
  return node && dir.Readable && GiveNames(*node, sink);
}

bool StatEntry(Dir& dir, const char* name, Facts& facts) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  // A directory whose node is lost gives null here, which LookUp turns into false.
  return Stat(machine, NodeOf(dir), name, facts);
}

bool ReadLink(Dir& dir, const char* name, std::string& target) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  bool covered;
  const NodeRef entry = LookUp(NodeOf(dir), name, covered);
  if (!entry || entry->Type != EntryType::Link) return false;
  // A link's Data is its target as written, here neither resolved nor checked.
  target = entry->Data;
  return true;
}

// Takes nothing and only answers how many may be used, at most half the limit so that files can be
// opened too. A limit of 3 with 100 wanted gives 1.
size_t ReserveScanDescriptors(size_t wanted) { return std::min(wanted, fake::Installed().OpenFileLimit / 2); }

void PrepareForScans() {}

bool OpenScanOf(Dir& dir, Scan& scan) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef node = NodeOf(dir);
  if (!FillScan(machine, node, scan)) return false;
  if (scan.Identity == dir.Identity) return true;
  // FillScan has already taken a handle, which would stay counted if this failure did not give it
  // back.
  GiveBackHandle(scan.Handle);
  return false;
}

bool OpenScanChild(const Scan& parent, const char* name, Scan& scan) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  bool covered;
  // The parent's node comes from its handle and not from a path, so the scan goes on in the same
  // directory after a rename. A link or a file under `name` has no Directory and is refused by
  // FillScan.
  const NodeRef child = LookUp(HandleOf(parent.Handle).Node, name, covered);
  return FillScan(machine, child, scan);
}

bool ReadScanNames(const Scan& scan, NameSink& sink) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  // The read permission was tested when the scan was opened and is not asked for again.
  return GiveNames(*HandleOf(scan.Handle).Node, sink);
}

// Looks the name up anew, so an entry listed a moment ago gives false if it has vanished or the
// directory may no longer be searched.
bool StatScanEntry(const Scan& scan, const char* name, Facts& facts) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  return Stat(machine, HandleOf(scan.Handle).Node, name, facts);
}

bool ScanChildUnchanged(const Scan& parent, const char* name, const Scan& child) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  bool covered;
  const NodeRef entry = LookUp(HandleOf(parent.Handle).Node, name, covered);
  // Identity shows a directory swapped for another, and StatusStamp a change to the same one, its
  // permissions included.
  return entry && entry->Directory && entry->Identity == child.Identity && entry->StatusStamp == child.StatusStamp;
}

// Needed for each scan opened, as it counts against the limit until then.
void CloseScan(Scan& scan) { GiveBackHandle(scan.Handle); }

// Makes a directory without a handle or a lookup, which stays usable after the scan is closed. Its
// Node is null until NodeOf finds it by `name` in `parent`, and the Identity copied here decides
// whether what it finds is accepted. Leaf stays false.
DirRef DirOfScan(const DirRef& parent, const char* name, const Scan& scan) {
  auto dir = std::make_shared<Dir>();
  dir->Parent = parent;
  dir->Name = name;
  dir->Follow = false;
  dir->Identity = scan.Identity;
  dir->ModifyTime = scan.ModifyTime;
  dir->ChangeStamp = scan.ChangeStamp;
  return dir;
}

bool OpenFile(Dir& dir, const char* name, File& file) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  const NodeRef parent = NodeOf(dir);
  bool covered;
  const NodeRef node = Followed(machine, parent, LookUp(parent, name, covered));
  if (!node || node->Type != EntryType::Regular || !node->OwnerCanRead) return false;
  // Asked of the file reached and not of the directory, since a link may lead into another file
  // system.
  const fake::FileSystem* system = fake::FileSystemOf(machine, *node);
  if (system && system->KernelState) return false;
  return TakeHandle(machine, node, file.Handle);
}

int64_t ReadFile(File& file, void* buffer, size_t size, int& error) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  Handle& handle = HandleOf(file.Handle);
  const fake::Node& node = *handle.Node;
  // The failure comes before anything is copied, and the position does not move.
  if (node.ReadError != 0) {
    error = node.ReadError;
    return -1;
  }
  // Size may have been made smaller since the last read, leaving the position past the end; that
  // counts as the end and gives 0.
  const int64_t left = std::max<int64_t>(0, node.Size - handle.Position);
  const int64_t count = std::min<int64_t>(left, int64_t(size));
  auto* out = static_cast<char*>(buffer);
  // What the data holds, then zeros: the rest of a sparse file.
  const int64_t stored = std::clamp<int64_t>(int64_t(node.Data.size()) - handle.Position, 0, count);
  // With "hello" in a file of Size 8 and 3 bytes already read, 5 are left: 2 come from the data
  // and 3 are zeros. Past the data nothing is stored, and the copy is skipped.
  if (stored > 0) std::memcpy(out, node.Data.data() + handle.Position, size_t(stored));
  std::memset(out + stored, 0, size_t(count - stored));
  handle.Position += count;
  return count;
}

void CloseFile(File& file) { GiveBackHandle(file.Handle); }

Volume ReadVolume(const std::string& root) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  Volume volume;
  const std::string tree = TreePath(machine, root);
  // `root` may be any path in the volume, since the file system is found from the node it reaches.
  // A letter the machine does not have is stopped here and leaves the volume not ready.
  const NodeRef node = tree.empty() ? nullptr : fake::ResolvePath(machine, tree, true, true);
  const fake::FileSystem* system = node ? fake::FileSystemOf(machine, *node) : nullptr;
  if (!system) return volume;
  volume.Ready = true;
  volume.Blocks = system->Blocks;
  volume.AvailableBlocks = system->AvailableBlocks;
  volume.FragmentBytes = system->FragmentBytes;
  volume.SectorBytes = system->SectorBytes;
  volume.ClusterBytes = system->ClusterBytes;
  return volume;
}

// The machine's own table and not a copy, so a later change to the mounts shows through the
// reference.
const std::vector<Mount>& MountTable() { return fake::Installed().Mounts; }

std::string ReadVolumeLabel(const Mount& mount) {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  // On a machine with letters the mount point is "X:\", as ReadDrives writes it, and has to be
  // turned into a tree path first.
  const std::string tree = TreePath(machine, mount.MountPoint);
  const NodeRef node = tree.empty() ? nullptr : fake::ResolvePath(machine, tree, true, true);
  const fake::FileSystem* system = node ? fake::FileSystemOf(machine, *node) : nullptr;
  return system ? system->Label : "";
}

namespace {

// As the POSIX host letters its mounts: C: the root, D: to Z: the other
// mounts that hold files in mount order (the one on top where several share
// a path), the rest without a letter.
std::vector<Drive> LettersInMountOrder(const std::vector<Mount>& table) {
  std::vector<Mount> mounts;
  for (const Mount& mount : table) {
    const auto same =
        std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.MountPoint == mount.MountPoint; });
    // Such a mount still hides what was mounted earlier on the same path, so the earlier one loses
    // its place. A usable mount on a path already listed takes over that place, and with it the
    // letter.
    if (!mount.HoldsFiles || !mount.OnDirectory) {
      if (same != mounts.end()) mounts.erase(same);
    } else if (same != mounts.end()) {
      *same = mount;
    } else {
      mounts.push_back(mount);
    }
  }
  std::vector<Drive> drives;
  char next = 'D';
  bool rootSeen = false;
  for (Mount& mount : mounts) {
    const bool root = mount.MountPoint == "/";
    rootSeen = rootSeen || root;
    // `next` moves on only when a letter is given out, so the root uses none: /, /m and /n become
    // C, D and E. After Z it stays put and further drives get 0.
    drives.push_back({root ? 'C' : next <= 'Z' ? next++ : char(0), std::move(mount)});
  }
  // C: is there even when the table lists no root.
  if (!rootSeen) drives.push_back({'C', Mount{"/", "", "", 0, true, true}});
  return drives;
}

}  // namespace

std::vector<Drive> ReadDrives() {
  const Machine& machine = fake::Installed();
  if (!HasOwnLetters(machine)) return LettersInMountOrder(machine.Mounts);
  std::vector<Drive> drives;
  for (const auto& [letter, root] : machine.DriveLetters)
    drives.push_back({letter, Mount{std::string(1, letter) + ":\\", "fake", root, 0, true, true}});
  return drives;
}

char LetterForNeededDrive(const bool (&needed)[26]) {
  // Goes down from Z, away from the letters given out upwards from D, and stops before C, so A to
  // C are not offered. If Z alone is needed, the answer is Y; 0 when all of D to Z are.
  for (char letter = 'Z'; letter > 'C'; --letter)
    if (!needed[letter - 'A']) return letter;
  return 0;
}

bool IsHostPath(std::string_view text) {
  // One slash anywhere is enough, so "a/b" counts. With drive letters no text does.
  return !HasOwnLetters(fake::Installed()) && text.find('/') != std::string_view::npos;
}

char HostPathMark() { return HasOwnLetters(fake::Installed()) ? 0 : '/'; }

// Paths as POSIX writes them, or, on a machine with drive letters of its
// own, below a root "X:\".
PathParts SplitHostPath(std::string_view path, bool typed) {
  if (!HasOwnLetters(fake::Installed())) return SplitSlashPath(path, typed);
  // The start is written "X:\" even when "X:/" was typed, and its 3 characters are skipped before
  // the rest is split.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || (typed && path[2] == '/')))
    return SplitPathAfter(path, std::string(path.substr(0, 2)) + "\\", 3, '\\', typed);
  return SplitPathAfter(path, "", 0, '\\', typed);
}

char PathSeparator() { return HasOwnLetters(fake::Installed()) ? '\\' : '/'; }

std::string JoinPath(std::string_view directory, std::string_view name) {
  return JoinPathWith(directory, name, PathSeparator());
}

bool PathBelow(std::string_view path, std::string_view directory, std::string& below) {
  const char separator = PathSeparator();
  // On a POSIX machine a relative path is below nothing.
  if (separator == '/' && !path.starts_with('/')) return false;
  return PathBelowWith(path, directory, separator, below);
}

// The fake's file systems all answer at once.
void LookUpWithBound(bool) {}

DirRef OpenWorkingDirectory() {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  // Works from the node, so a working directory that has been removed can still be opened.
  return machine.Working ? MakeDir(machine.Working, nullptr, ".", true) : nullptr;
}

std::string WorkingDirectory() {
  Machine& machine = fake::Installed();
  const auto hold = Reading(machine);
  return LetterPath(machine, fake::PathOfDirectory(machine, machine.Working));
}

std::string DriveDirectory(char letter) {
  const Machine& machine = fake::Installed();
  // The letter is looked up as given; unlike in TreePath, its case is not folded.
  const auto it = machine.DriveDirectories.find(letter);
  return it == machine.DriveDirectories.end() ? "" : it->second;
}

std::vector<std::string_view> Environment() {
  const Machine& machine = fake::Installed();
  // The views point into the machine's own strings, so they last only until its environment is
  // changed.
  return {machine.Environment.begin(), machine.Environment.end()};
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
  const Machine& machine = fake::Installed();
  if (machine.HasCommandLine) return machine.CommandLine;
  // Leaves out the program's name: with argc 3 the two arguments after it are given. With argc 0
  // both ends are argv, and the result is empty.
  return {argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)};
}

bool SameEnvironmentName(std::string_view a, std::string_view b) {
  if (!fake::Installed().CaseBlindEnvironment) return a == b;
  // Folds only a to z, so the result does not depend on the locale.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// Runs on the caller's own stack and returns when `body` does.
void RunOnLargeStack(void (*body)()) { body(); }

// The moment asked about is ignored, as the machine has one offset for all times. `offset` is left
// alone when the zone is not known.
bool ZoneOffset(int64_t, int64_t& offset) {
  const Machine& machine = fake::Installed();
  if (!machine.ZoneKnown) return false;
  offset = machine.ZoneOffsetSeconds;
  return true;
}

// The fake stores DOS's own bits.
uint8_t StoredAttributeBits(uint32_t word) { return uint8_t(word & 0x27); }

}  // namespace host
