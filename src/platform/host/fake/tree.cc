// Lookups and path resolution in the fake machine's tree, as POSIX does
// them, and what a lookup tells of an entry.
#include "platform/host/fake/tree.h"

#include <vector>

namespace fake {

namespace {

// The pieces of a path between "/"s, without empty ones.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  // A search starting at path.size() finds nothing and moves `at` one past it, which ends the
  // loop. "/a//b/" gives "a" and "b".
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

// Increments before returning, so no two calls give the same stamp. The counter is a plain
// integer, so the caller needs the tree's lock exclusively.
int64_t Tick(Machine& machine) { return ++machine.ClockNs; }

const NodeRef& MachineRoot(const Machine& machine) { return machine.FileSystems.front()->Root; }

FileSystem* FileSystemOf(Machine& machine, const Node& node) {
  for (const auto& system : machine.FileSystems)
    if (system->Device == node.Identity.Device) return system.get();
  return nullptr;
}

// Mounts are looked up before entries, so a mounted root hides the entry of the same name.
// `covered` is written on every call, even when the result is null.
NodeRef Child(const Node& dir, std::string_view name, bool& covered) {
  covered = false;
  if (!dir.Directory) return nullptr;
  const auto cover = dir.Directory->Covered.find(name);
  if (cover != dir.Directory->Covered.end()) {
    covered = true;
    return cover->second;
  }
  const auto it = dir.Directory->Entries.find(name);
  return it == dir.Directory->Entries.end() ? nullptr : it->second;
}

// The root is its own parent, so "/.." stays at "/". A mounted root's Parent is the directory
// holding its mount point, so ".." leaves the mount with no special case. A removed directory has
// no parent and gives null.
NodeRef DotDot(const Machine& machine, const NodeRef& dir) {
  if (!dir || !dir->Directory) return nullptr;
  if (dir == MachineRoot(machine)) return dir;
  return dir->Directory->Parent.lock();
}

// Walks one component at a time and recurses for links. `linksLeft` is shared by reference with
// the nested calls, so links that form a loop use it up and give null instead of recursing for
// ever.
NodeRef Resolve(const Machine& machine, const NodeRef& start, std::string_view path, bool followLast, bool checked,
                int& linksLeft) {
  if (path.empty()) return nullptr;
  NodeRef at = path[0] == '/' ? MachineRoot(machine) : start;
  const bool mustBeDirectory = path.back() == '/';
  // "link/" means the directory the link leads to, so even a last link is followed; the test after
  // the loop refuses anything else.
  if (mustBeDirectory) followLast = true;
  const std::vector<std::string_view> parts = Components(path);
  for (size_t i = 0; i < parts.size() && at; ++i) {
    const std::string_view part = parts[i];
    // Tested before "." and ".." too: each component needs a searchable directory to start from.
    // The node finally reached is not tested.
    if (!at->Directory || (checked && !at->OwnerCanSearch)) return nullptr;
    if (part == ".") continue;
    if (part == "..") {
      at = DotDot(machine, at);
      continue;
    }
    bool covered;
    NodeRef next = Child(*at, part, covered);
    if (next && next->Type == host::EntryType::Link && (i + 1 < parts.size() || followLast)) {
      if (--linksLeft < 0) return nullptr;
      // A relative target starts from the directory holding the link, not from `start`.
      next = Resolve(machine, at, next->Data, true, checked, linksLeft);
    }
    at = std::move(next);
  }
  if (at && mustBeDirectory && !at->Directory) return nullptr;
  return at;
}

NodeRef ResolvePath(const Machine& machine, std::string_view path, bool followLast, bool checked) {
  int links = LinkLimit;
  return Resolve(machine, machine.Working, path, followLast, checked, links);
}

std::string PathOfDirectory(const Machine& machine, const NodeRef& dir) {
  std::vector<const std::string*> names;
  NodeRef at = dir;
  while (at && at != MachineRoot(machine)) {
    if (!at->Directory) return "";
    NodeRef parent = at->Directory->Parent.lock();
    if (!parent) return "";
    const std::string& name = at->Directory->Name;
    bool covered;
    // Confirms that the parent still leads here under the recorded name.
    if (Child(*parent, name, covered) != at) {
      // Under a mount that came later, it keeps its path.
      const auto it = parent->Directory->Entries.find(name);
      if (it == parent->Directory->Entries.end() || it->second != at) return "";
    }
    // Points into the node, so the tree must not change until the path is built.
    names.push_back(&name);
    at = std::move(parent);
  }
  if (!at) return "";
  std::string path;
  // Names were gathered from the bottom up: "bin", "usr" becomes "/usr/bin".
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  return path.empty() ? "/" : path;
}

host::Facts FactsOf(Machine& machine, const NodeRef& dir, const NodeRef& entry, std::string_view name, bool covered) {
  host::Facts facts;
  facts.HiddenByName = !name.empty() && name[0] == '.';
  if (covered) {
    // Another drive's root: as the POSIX host tells a mount point it knows
    // from the mount table, without asking the mounted file system.
    facts.Type = host::EntryType::Directory;
    facts.MountRoot = true;
    facts.OwnerCanWrite = true;
    return facts;
  }
  facts.Type = entry->Type;
  facts.OwnerCanWrite = entry->OwnerCanWrite;
  switch (entry->Type) {
    case host::EntryType::Regular: facts.Size = entry->Size; break;
    case host::EntryType::Link: facts.Size = int64_t(entry->Data.size()); break;
    case host::EntryType::Directory: facts.Size = 4096; break;
    case host::EntryType::Special: break;
  }
  facts.ModifyTime = SecondsOf(entry->ModifyNs);
  facts.Identity = entry->Identity;
  if (entry->Type == host::EntryType::Directory) facts.MountRoot = entry->Identity.Device != dir->Identity.Device;
  if (entry->Type == host::EntryType::Link) {
    int links = LinkLimit;
    // Resolved with permissions checked: a target that is missing or lies behind an unsearchable
    // directory counts as no directory.
    const NodeRef target = Resolve(machine, dir, entry->Data, true, true, links);
    facts.LinkToDirectory = target && target->Directory;
  }
  facts.HasStoredAttributes = entry->HasStoredAttributes;
  facts.StoredAttributes = entry->StoredAttributes;
  facts.ShortName = entry->ShortName;
  return facts;
}

}  // namespace fake
