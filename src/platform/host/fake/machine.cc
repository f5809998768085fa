// The fake machine: made, installed, and shaped by the procedures that
// tests call. They act as the owner of every file would, so permissions never
// stop them; the program's calls (fake_files.cc) obey them.
#include "platform/host/fake/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/fake/tree.h"

namespace fake {

namespace {

// The machine the host calls act on: the one pointer the fake keeps.
Machine* Current = nullptr;

// The time a new machine starts at: 2020-09-13 12:26:40 UTC.
constexpr int64_t StartNs = 1'600'000'000'000'000'000;

constexpr std::string_view KernelTypes[] = {
    "proc",      "sysfs",       "devtmpfs", "devpts",   "cgroup", "cgroup2",    "mqueue",
    "debugfs",   "tracefs",     "securityfs", "pstore", "bpf",    "configfs",   "fusectl",
    "hugetlbfs", "binfmt_misc", "autofs",   "efivarfs", "nsfs",   "rpc_pipefs", "selinuxfs"};

// Compares whole names, so "proc" matches and a longer name that merely begins with it does not.
// Attach uses the answer to set the last field of the mount's table row.
bool IsKernelType(std::string_view type) {
  return std::find(std::begin(KernelTypes), std::end(KernelTypes), type) != std::end(KernelTypes);
}

// Makes a node that no directory holds yet; Insert gives it a name. `Directory` is set for
// directories alone, and the rest of the code tests that pointer to tell a directory from other
// nodes.
NodeRef NewNode(Machine& machine, uint64_t device, host::EntryType type) {
  auto node = std::make_shared<Node>();
  node->Type = type;
  // One counter serves all file systems of the machine, so a number is not given out again after a
  // removal.
  node->Identity = {device, machine.NextInode++};
  node->ModifyNs = node->StatusStamp = Tick(machine);
  if (type == host::EntryType::Directory) node->Directory = std::make_unique<DirectoryPart>();
  return node;
}

// The directory that holds `path`'s last component, and that component.
bool SplitLast(const Machine& machine, std::string_view path, NodeRef& parent, std::string& name) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, except that "/" itself stays. It then yields an empty name
  // and is refused below, as the root has no entry in a parent.
  const size_t slash = path.rfind('/');
  name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return false;
  // The holder of "x" is ".", of "/x" it is "/", and of "/a/b" it is "/a".
  const std::string_view holder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Links on the way to the holder are followed, including a link as its last part. The final name
  // itself is not looked up, so callers act on a link and not on its target.
  parent = ResolvePath(machine, holder, true, false);
  return parent && parent->Directory;
}

// Gives both times the same new tick, for a change to the list of entries.
void Touch(Machine& machine, Node& dir) { dir.ModifyNs = dir.StatusStamp = Tick(machine); }

// Enters `node` as `name` in `parent`; false when the name is taken.
bool Insert(Machine& machine, const NodeRef& parent, const std::string& name, const NodeRef& node) {
  // try_emplace leaves an existing entry as it was, so a refused insertion changes nothing.
  if (!parent->Directory->Entries.try_emplace(name, node).second) return false;
  // Directories alone record where they are, because they have a single name, while a file can
  // have several through hard links.
  if (node->Directory) {
    node->Directory->Parent = parent;
    node->Directory->Name = name;
  }
  Touch(machine, *parent);
  return true;
}

// The shared step of the procedures that make an entry; they hold TreeLock exclusively around it.
// A taken name is refused before NewNode runs, so it uses up neither an inode number nor a tick.
NodeRef Make(Machine& machine, std::string_view path, host::EntryType type) {
  NodeRef parent;
  std::string name;
  if (!SplitLast(machine, path, parent, name) || parent->Directory->Entries.count(name)) return nullptr;
  // The device comes from the parent, so what is made below a mount point belongs to the mounted
  // file system.
  NodeRef node = NewNode(machine, parent->Identity.Device, type);
  return Insert(machine, parent, name, node) ? node : nullptr;
}

// A directory taken out of the tree: no path leads to it any more.
void Detach(Node& node) {
  // A node that is no directory has no parent or name recorded, so there is nothing to clear.
  if (!node.Directory) return;
  node.Directory->Parent.reset();
  node.Directory->Name.clear();
}

bool IsCovered(const Node& dir, const std::string& name) { return dir.Directory->Covered.count(name) != 0; }

}  // namespace

// The clock and the inode counter are set before MakeFileSystem, because the root node it makes
// takes its time and its number from them.
Machine::Machine(uint64_t generation) {
  ClockNs = StartNs;
  // The generation fills the upper 32 bits, so machines of different generations give different
  // numbers: generation 1 starts at 4294967298, that is 4294967296 + 2. The root directory takes
  // the first one.
  NextInode = (generation << 32) + 2;
  FileSystem& root = MakeFileSystem(*this);
  Working = root.Root;
  Mounts.push_back({"/", "fakefs", "fake0", root.Device, true, true});
}

// Waits for the workers while the members they may still use exist.
Machine::~Machine() {
  std::lock_guard<std::mutex> hold(WorkerLock);
  for (Worker& worker : Workers)
    if (worker.Thread.joinable()) worker.Thread.join();
}

// Stores the pointer without taking ownership. After null, the next call of Installed ends the
// process.
void Install(Machine* machine) { Current = machine; }

Machine& Installed() {
  if (!Current) {
    std::fputs("fake host: a host call came with no machine installed\n", stderr);
    std::abort();
  }
  return *Current;
}

// Makes the last directory of the path and no missing parents; null when the parent is missing or
// the name is taken.
NodeRef MakeDirectory(Machine& machine, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  return Make(machine, path, host::EntryType::Directory);
}

NodeRef MakeFile(Machine& machine, std::string_view path, std::string_view content) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef node = Make(machine, path, host::EntryType::Regular);
  if (node) {
    node->Data = std::string(content);
    node->Size = int64_t(content.size());
  }
  return node;
}

// The target is stored as text and not looked up, so it may lead nowhere or back to the link
// itself.
NodeRef MakeLink(Machine& machine, std::string_view path, std::string_view target) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef node = Make(machine, path, host::EntryType::Link);
  if (node) node->Data = std::string(target);
  return node;
}

NodeRef MakeSpecial(Machine& machine, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  return Make(machine, path, host::EntryType::Special);
}

bool MakeHardLink(Machine& machine, std::string_view existing, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  // The last name is not followed, so a hard link to a link is a second name for the link itself.
  const NodeRef node = ResolvePath(machine, existing, false, false);
  NodeRef parent;
  std::string name;
  if (!node || node->Directory || !SplitLast(machine, path, parent, name) || parent->Directory->Entries.count(name))
    return false;
  Insert(machine, parent, name, node);
  // A further name changes the status of the node but not its content, so ModifyNs stays.
  node->StatusStamp = Tick(machine);
  return true;
}

// Enters the name as given into a directory already held, without splitting a path. Names that
// SplitLast refuses can therefore be entered this way.
NodeRef AddEntry(Machine& machine, const NodeRef& directory, std::string_view name, host::EntryType type) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  if (!directory || !directory->Directory) return nullptr;
  NodeRef node = NewNode(machine, directory->Identity.Device, type);
  return Insert(machine, directory, std::string(name), node) ? node : nullptr;
}

bool Remove(Machine& machine, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef parent;
  std::string name;
  // A name that a mount covers in its parent cannot be removed.
  if (!SplitLast(machine, path, parent, name) || IsCovered(*parent, name)) return false;
  auto& entries = parent->Directory->Entries;
  const auto it = entries.find(name);
  if (it == entries.end() || (it->second->Directory && !it->second->Directory->Entries.empty())) return false;
  // Done before the erase, which may drop the last reference to the node. A holder that keeps the
  // node sees the new stamp and finds a directory without a parent.
  Detach(*it->second);
  it->second->StatusStamp = Tick(machine);
  entries.erase(it);
  Touch(machine, *parent);
  return true;
}

bool RemoveTree(Machine& machine, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef parent;
  std::string name;
  if (!SplitLast(machine, path, parent, name) || IsCovered(*parent, name)) return false;
  auto& entries = parent->Directory->Entries;
  const auto it = entries.find(name);
  if (it == entries.end()) return false;
  // Emptied level by level, without recursion: trees of any depth go.
  std::vector<NodeRef> pending = {it->second};
  entries.erase(it);
  Touch(machine, *parent);
  while (!pending.empty()) {
    // Moved out of the list, so the loop itself holds a single reference and a use count above 1
    // means someone else still holds the node.
    NodeRef node = std::move(pending.back());
    pending.pop_back();
    if (node->Directory) {
      // The children move to the list before their parent is released, so releasing it does not
      // set off a chain of nested destructors. The moved entries are left null, hence the clear.
      for (auto& [childName, child] : node->Directory->Entries) pending.push_back(std::move(child));
      node->Directory->Entries.clear();
      Detach(*node);
    }
    // What is still held (another name, a scan, a directory open on it)
    // sees it change.
    if (node.use_count() > 1) node->StatusStamp = Tick(machine);
  }
  return true;
}

// The refusals come before the first change, so a failed rename leaves the tree and its stamps as
// they were.
bool Rename(Machine& machine, std::string_view from, std::string_view to) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef fromParent, toParent;
  std::string fromName, toName;
  if (!SplitLast(machine, from, fromParent, fromName) || !SplitLast(machine, to, toParent, toName) ||
      IsCovered(*fromParent, fromName) || IsCovered(*toParent, toName))
    return false;
  auto& fromEntries = fromParent->Directory->Entries;
  const auto it = fromEntries.find(fromName);
  if (it == fromEntries.end()) return false;
  // A copy, because the node must stay alive between leaving its old directory and entering the
  // new one.
  const NodeRef node = it->second;
  // Parents are compared as nodes, so two spellings of one place, such as /a/rel/x and /a/b/x when
  // "rel" leads to "b", count as the same name. Nothing is stamped then.
  if (fromParent == toParent && fromName == toName) return true;
  // A directory never moves below itself.
  if (node->Directory)
    for (NodeRef at = toParent; at; at = at == MachineRoot(machine) ? nullptr : at->Directory->Parent.lock())
      if (at == node) return false;
  auto& toEntries = toParent->Directory->Entries;
  const auto there = toEntries.find(toName);
  if (there != toEntries.end()) {
    // A reference into the entry itself, so it is used up before that entry is erased.
    const NodeRef& old = there->second;
    if (bool(old->Directory) != bool(node->Directory) || (old->Directory && !old->Directory->Entries.empty()))
      return false;
    Detach(*old);
    old->StatusStamp = Tick(machine);
    toEntries.erase(there);
  }
  fromEntries.erase(fromName);
  Touch(machine, *fromParent);
  // Cannot meet a taken name, since an entry there was erased above. For a directory it also
  // records the new parent and name.
  Insert(machine, toParent, toName, node);
  node->StatusStamp = Tick(machine);
  return true;
}

// The lock covers the lookup alone. The returned reference keeps the node alive afterwards, even
// when its name is removed.
NodeRef Find(Machine& machine, std::string_view path, bool followLast) {
  std::shared_lock<std::shared_mutex> hold(machine.TreeLock);
  return ResolvePath(machine, path, followLast, false);
}

// The callback runs with TreeLock held exclusively, so it must not call Find or another procedure
// that takes this lock. The last name is not followed: naming a link changes the link.
bool Change(Machine& machine, std::string_view path, const std::function<void(Node&)>& change) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  const NodeRef node = ResolvePath(machine, path, false, false);
  if (!node) return false;
  change(*node);
  // Set after the callback, so a StatusStamp the callback wrote is replaced.
  node->StatusStamp = Tick(machine);
  return true;
}

std::string PathOf(Machine& machine, const NodeRef& directory) {
  std::shared_lock<std::shared_mutex> hold(machine.TreeLock);
  return PathOfDirectory(machine, directory);
}

// A path that reaches no directory leaves the old working directory in place.
bool SetWorkingDirectory(Machine& machine, std::string_view path) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  NodeRef node = ResolvePath(machine, path, true, false);
  if (!node || !node->Directory) return false;
  machine.Working = std::move(node);
  return true;
}

// The new file system is reachable by no path until Attach. It is held through a pointer, so the
// reference returned stays valid while further ones are added.
FileSystem& MakeFileSystem(Machine& machine) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  auto system = std::make_unique<FileSystem>();
  system->Device = machine.NextDevice++;
  system->Root = NewNode(machine, system->Device, host::EntryType::Directory);
  machine.FileSystems.push_back(std::move(system));
  return *machine.FileSystems.back();
}

bool Attach(Machine& machine, FileSystem& system, std::string_view mountPoint, std::string_view type,
           std::string_view source) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  const NodeRef point = ResolvePath(machine, mountPoint, true, false);
  if (!point || !point->Directory || point == MachineRoot(machine) || system.Root == MachineRoot(machine)) return false;
  const NodeRef parent = point->Directory->Parent.lock();
  // Worked out from the node and not from the text given, so a mount point named through a link
  // enters the table under its real path. An empty result means that no path leads to the
  // directory.
  const std::string path = PathOfDirectory(machine, point);
  if (!parent || path.empty()) return false;
  const std::string& name = point->Directory->Name;
  // The mount is recorded beside the parent's entries and does not replace one: the directory
  // underneath stays in Entries with its content, hidden from path lookup.
  parent->Directory->Covered[name] = system.Root;
  // With the parent and name of the mount point, ".." from the mounted root leads out of the
  // mount, and paths below it can be put together.
  system.Root->Directory->Parent = parent;
  system.Root->Directory->Name = name;
  machine.Mounts.push_back({path, std::string(type), std::string(source), system.Device, true, !IsKernelType(type)});
  return true;
}

// Adds a row to the table and nothing to the tree, so the mount point need not exist.
void AddTableEntry(Machine& machine, const host::Mount& mount) {
  std::unique_lock<std::shared_mutex> hold(machine.TreeLock);
  machine.Mounts.push_back(mount);
}

void SetEnvironment(Machine& machine, std::string_view name, std::string_view value) {
  // The comparison below includes the "=": for "TAV" it covers the 4 characters "TAV=", so
  // "TAVX=x" is no match.
  const std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& e : machine.Environment)
    if (e.compare(0, name.size() + 1, entry, 0, name.size() + 1) == 0) {
      e = entry;
      return;
    }
  machine.Environment.push_back(entry);
}

// The key ends in "=", so a longer name with the same beginning stays. A name that is not set
// changes nothing.
void UnsetEnvironment(Machine& machine, std::string_view name) {
  const std::string key = std::string(name) + "=";
  std::erase_if(machine.Environment, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
}

}  // namespace fake
