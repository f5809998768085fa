// Directories, entries and files on Windows. A directory is known by its
// path and identity and opened only while it is listed, by a handle of its
// own (GetFileInformationByHandleEx with FileIdBothDirectoryInfo), so that
// each entry's facts come from its listing: identity, size, times, attribute
// word, reparse tag and short name. What a listing gave is kept beside the
// directory, and an entry that was not listed is looked up alone.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/host/files.h"
#include "platform/host/windows/bounded.h"
#include "platform/host/windows/rules.h"
#include "platform/host/windows/text.h"

namespace host {

using EntryMap = std::unordered_map<std::string, Facts>;

struct Dir {
  std::string Path;  // absolute host path, "C:\DIR"
  FileId Identity;
  int64_t ModifyTime = 0;
  int64_t ChangeStamp = 0;
  EntryMap Listed;  // what its last listing gave
};

namespace windows {

namespace {

uint64_t Joined(DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; }
uint64_t TicksOf(const FILETIME& t) { return Joined(t.dwHighDateTime, t.dwLowDateTime); }
uint64_t TicksOf(const LARGE_INTEGER& t) { return uint64_t(t.QuadPart); }

// What opening an entry tells of it.
struct Examined {
  uint32_t Attributes = 0;
  uint32_t Tag = 0;
  FileId Identity;
  int64_t Size = 0;
  uint64_t WriteTicks = 0, ChangeTicks = 0;
};

// The reparse point's data as FSCTL_GET_REPARSE_POINT gives it: the two
// kinds of link share their layout but for the symbolic link's flags.
struct ReparseHeader {
  ULONG Tag;
  USHORT DataLength;
  USHORT Reserved;
  USHORT SubstituteOffset, SubstituteLength, PrintOffset, PrintLength;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenEntry(const std::wstring& path, DWORD access, bool follow) {
  return CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool ExamineHandle(HANDLE handle, Examined& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  out.Attributes = info.dwFileAttributes;
  out.Identity = FileId{info.dwVolumeSerialNumber, Joined(info.nFileIndexHigh, info.nFileIndexLow), 0};
  out.Size = int64_t(Joined(info.nFileSizeHigh, info.nFileSizeLow));
  out.WriteTicks = TicksOf(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  out.ChangeTicks = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
                        ? TicksOf(basic.ChangeTime)
                        : out.WriteTicks;
  if (out.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) out.Tag = tag.ReparseTag;
  }
  return true;
}

bool ExamineNow(const std::wstring& path, bool follow, Examined& out) {
  const HANDLE handle = OpenEntry(path, FILE_READ_ATTRIBUTES, follow);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ExamineHandle(handle, out);
  CloseHandle(handle);
  return ok;
}

bool Examine(const std::string& hostPath, bool follow, Examined& out) {
  const std::wstring path = LongPath(hostPath);
  return Bounded(hostPath, out, [path, follow](Examined& e) { return ExamineNow(path, follow, e); });
}

// The substitute and print names of a link, read without following it.
bool ReadReparse(const std::wstring& path, std::u16string& substitute, std::u16string& print) {
  const HANDLE handle = OpenEntry(path, 0, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::vector<uint64_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / 8);
  DWORD got = 0;
  const bool ok = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                  DWORD(buffer.size() * 8), &got, nullptr);
  CloseHandle(handle);
  if (!ok || got < sizeof(ReparseHeader)) return false;
  const auto* header = reinterpret_cast<const ReparseHeader*>(buffer.data());
  if (header->Tag != IO_REPARSE_TAG_SYMLINK && header->Tag != IO_REPARSE_TAG_MOUNT_POINT) return false;
  // A symbolic link has a ULONG of flags before its names.
  const size_t names = sizeof(ReparseHeader) + (header->Tag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
  const auto* base = reinterpret_cast<const char*>(buffer.data()) + names;
  const size_t end = got - names;
  const auto text = [&](USHORT offset, USHORT length) {
    if (size_t(offset) + length > end) return std::u16string();
    std::u16string s(length / 2, u'\0');
    std::memcpy(s.data(), base + offset, length / 2 * 2);
    return s;
  };
  substitute = text(header->SubstituteOffset, header->SubstituteLength);
  print = text(header->PrintOffset, header->PrintLength);
  return true;
}

// The facts of an entry from what its listing (or a look-up alone) gave.
Facts FactsOf(const std::wstring& entryPath, uint32_t attributes, uint32_t tag, const FileId& identity, int64_t size,
              uint64_t writeTicks, std::u16string_view shortName, std::u16string_view longName) {
  bool volume = false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag == IO_REPARSE_TAG_MOUNT_POINT) {
    std::u16string substitute, print;
    volume = ReadReparse(entryPath, substitute, print) && IsVolumeTarget(substitute);
  }
  const EntryKind kind = KindOf(attributes, tag, volume);
  Facts facts;
  facts.Type = kind.Type;
  facts.MountRoot = kind.MountRoot;
  facts.LinkToDirectory = kind.LinkToDirectory;
  // The attribute word says what is read-only; a leading dot hides nothing.
  facts.OwnerCanWrite = true;
  facts.HiddenByName = false;
  facts.Size = size;
  facts.ModifyTime = SecondsOfFileTime(writeTicks);
  facts.Identity = identity;
  facts.HasStoredAttributes = true;
  facts.StoredAttributes = attributes;
  facts.ShortName = Utf8Of(WideOf(StoredShortName(shortName, longName)));
  return facts;
}

std::string JoinHost(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

// A name the program may look up: no wildcard, no separator, no device.
bool IsPlainName(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (std::strpbrk(name, "\\/:*?\"<>|")) return false;
  return !IsReservedDeviceName(U16Of(WideOf(std::string_view(name))));
}

// Lists a directory by a handle of its own, which must be the directory
// `expected` (where it is given), into `listed` and `sink`.
bool ListNow(const std::string& hostPath, const FileId& expected, EntryMap& listed, NameSink* sink) {
  const std::wstring path = LongPath(hostPath);
  const HANDLE handle = OpenEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  Examined self;
  if (!ExamineHandle(handle, self) || !(self.Attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!(expected == FileId{}) && !(self.Identity == expected))) {
    CloseHandle(handle);
    return false;
  }
  listed.clear();
  std::vector<uint64_t> buffer(64 * 1024 / 8);
  bool ok = true;
  while (ok) {
    if (!GetFileInformationByHandleEx(handle, FileIdBothDirectoryInfo, buffer.data(), DWORD(buffer.size() * 8))) {
      ok = GetLastError() == ERROR_NO_MORE_FILES;
      break;
    }
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring_view name(record->FileName, record->FileNameLength / 2);
      const std::u16string name16 = U16Of(name);
      if (name != L"." && name != L".." && !IsReservedDeviceName(name16)) {
        // The reparse tag is where the extended attributes' size would be.
        const uint32_t tag = (record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? record->EaSize : 0;
        const std::u16string shortName = U16Of(std::wstring_view(record->ShortName, record->ShortNameLength / 2));
        const std::string utf8 = Utf8Of(name);
        Facts facts = FactsOf(path + L"\\" + std::wstring(name), record->FileAttributes, tag,
                              FileId{self.Identity.Device, uint64_t(record->FileId.QuadPart), 0},
                              record->EndOfFile.QuadPart, TicksOf(record->LastWriteTime), shortName, name16);
        if (sink && !(facts.ShortName.empty() ? sink->Add(utf8.data(), utf8.size())
                                              : sink->AddWithShortName(utf8.data(), utf8.size(), facts.ShortName))) {
          ok = false;
          break;
        }
        listed.emplace(utf8, std::move(facts));
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
  CloseHandle(handle);
  return ok;
}

bool List(const std::string& hostPath, const FileId& expected, EntryMap& listed, NameSink* sink) {
  // Names go to the sink on the calling thread: a bounded listing gathers
  // them first.
  if (!IsBoundedPath(hostPath)) return ListNow(hostPath, expected, listed, sink);
  EntryMap gathered;
  const std::string path = hostPath;
  if (!Bounded(hostPath, gathered, [path, expected](EntryMap& m) { return ListNow(path, expected, m, nullptr); }))
    return false;
  for (const auto& [name, facts] : gathered)
    if (sink && !(facts.ShortName.empty() ? sink->Add(name.data(), name.size())
                                          : sink->AddWithShortName(name.data(), name.size(), facts.ShortName)))
      return false;
  listed = std::move(gathered);
  return true;
}

// An entry looked up alone: FindFirstFileExW at FindExInfoStandard gives
// what a listing would, and the entry is opened (not followed) for its
// identity unless it is a reparse point of another kind, never opened.
bool LookUpNow(const std::string& directory, const char* name, Facts& facts) {
  const std::wstring path = LongPath(JoinHost(directory, name));
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  const uint32_t tag = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
  FileId identity;
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || tag == IO_REPARSE_TAG_SYMLINK ||
      tag == IO_REPARSE_TAG_MOUNT_POINT) {
    Examined examined;
    if (ExamineNow(path, false, examined)) identity = examined.Identity;
  }
  facts = FactsOf(path, found.dwFileAttributes, tag, identity, int64_t(Joined(found.nFileSizeHigh, found.nFileSizeLow)),
                  TicksOf(found.ftLastWriteTime), U16Of(found.cAlternateFileName), U16Of(found.cFileName));
  return true;
}

bool LookUp(const std::string& directory, const EntryMap& listed, const char* name, Facts& facts) {
  if (!IsPlainName(name)) return false;
  const auto it = listed.find(name);
  if (it != listed.end()) {
    facts = it->second;
    return true;
  }
  return Bounded(directory, facts, [directory, entry = std::string(name)](Facts& f) {
    return LookUpNow(directory, entry.c_str(), f);
  });
}

bool IsLink(const Examined& e) {
  return (e.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (e.Tag == IO_REPARSE_TAG_SYMLINK || e.Tag == IO_REPARSE_TAG_MOUNT_POINT);
}

DirRef MakeDir(std::string path, const Examined& e) {
  auto dir = std::make_shared<Dir>();
  dir->Path = std::move(path);
  dir->Identity = e.Identity;
  dir->ModifyTime = SecondsOfFileTime(e.WriteTicks);
  dir->ChangeStamp = NanosecondsOfFileTime(e.WriteTicks);
  return dir;
}

// The path without its last component; a root is its own parent.
std::string ParentPath(const std::string& path) {
  const PathParts parts = SplitHostPath(path, false);
  std::string parent = parts.Start;
  if (parts.Components.size() <= 1) return parent.empty() ? path : parent;
  for (size_t i = 0; i + 1 < parts.Components.size(); ++i) parent = JoinHost(parent, parts.Components[i]);
  return parent;
}

struct ScanState {
  std::string Path;
  EntryMap Listed;
};

ScanState& StateOf(const Scan& scan) { return *reinterpret_cast<ScanState*>(scan.Handle); }

std::atomic<uint64_t> ScanSerial{0};

bool FillScan(const std::string& path, const Examined& e, Scan& scan) {
  scan.Identity = e.Identity;
  scan.ModifyTime = SecondsOfFileTime(e.WriteTicks);
  scan.ChangeStamp = NanosecondsOfFileTime(e.WriteTicks);
  scan.StatusStamp = NanosecondsOfFileTime(e.ChangeTicks);
  scan.MountId = e.Identity.Device;
  scan.Serial = ++ScanSerial;
  scan.Handle = reinterpret_cast<intptr_t>(new ScanState{path, {}});
  return true;
}

}  // namespace

}  // namespace windows

using namespace windows;

DirRef OpenDirectory(const std::string& hostPath) {
  std::wstring full = LongPath(hostPath);
  // The path as the host writes it, without the long form's prefix.
  std::string path = Utf8Of(full.starts_with(L"\\\\?\\UNC\\") ? L"\\\\" + full.substr(8) : full.substr(4));
  Examined e;
  if (!Examine(path, true, e) || !(e.Attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  return MakeDir(std::move(path), e);
}

DirRef OpenChild(const DirRef& parent, const char* name, bool follow, const FileId& expected) {
  if (!IsPlainName(name)) return nullptr;
  std::string path = JoinHost(parent->Path, name);
  Examined e;
  if (!Examine(path, follow, e) || !(e.Attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  if (!follow && (IsLink(e) || (!(expected == FileId{}) && !(e.Identity == expected)))) return nullptr;
  return MakeDir(std::move(path), e);
}

DirRef OpenParent(const DirRef& dir) { return OpenDirectory(ParentPath(dir->Path)); }

FileId IdentityOf(const Dir& dir) { return dir.Identity; }
int64_t ModifyTimeOf(const Dir& dir) { return dir.ModifyTime; }
int64_t ChangeStampOf(const Dir& dir) { return dir.ChangeStamp; }

// NTFS tells no count of subdirectories.
bool IsQuickLeaf(const Dir&) { return false; }

int64_t ParentModifyTimeOf(Dir& dir) {
  Examined e;
  return Examine(ParentPath(dir.Path), true, e) ? SecondsOfFileTime(e.WriteTicks) : 0;
}

bool ReadNames(Dir& dir, NameSink& sink) { return List(dir.Path, dir.Identity, dir.Listed, &sink); }

bool StatEntry(Dir& dir, const char* name, Facts& facts) { return LookUp(dir.Path, dir.Listed, name, facts); }

bool ReadLink(Dir& dir, const char* name, std::string& target) {
  if (!IsPlainName(name)) return false;
  std::pair<std::u16string, std::u16string> names;
  const std::wstring path = LongPath(JoinHost(dir.Path, name));
  if (!Bounded(dir.Path, names, [path](auto& n) { return ReadReparse(path, n.first, n.second); })) return false;
  target = Utf8Of(WideOf(LinkTargetPath(names.first.empty() ? names.second : names.first)));
  return !target.empty();
}

// Handles are no scarce resource here; the read-ahead's own bound holds.
size_t ReserveScanDescriptors(size_t wanted) { return std::min<size_t>(wanted, 1024); }

void PrepareForScans() {}

bool OpenScanOf(Dir& dir, Scan& scan) {
  Examined e;
  if (!Examine(dir.Path, true, e) || !(e.Attributes & FILE_ATTRIBUTE_DIRECTORY) || !(e.Identity == dir.Identity))
    return false;
  return FillScan(dir.Path, e, scan);
}

bool OpenScanChild(const Scan& parent, const char* name, Scan& scan) {
  if (!IsPlainName(name)) return false;
  const std::string path = JoinHost(StateOf(parent).Path, name);
  Examined e;
  if (!Examine(path, false, e) || !(e.Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(e)) return false;
  return FillScan(path, e, scan);
}

bool ReadScanNames(const Scan& scan, NameSink& sink) {
  ScanState& state = StateOf(scan);
  return List(state.Path, scan.Identity, state.Listed, &sink);
}

bool StatScanEntry(const Scan& scan, const char* name, Facts& facts) {
  const ScanState& state = StateOf(scan);
  return LookUp(state.Path, state.Listed, name, facts);
}

bool ScanChildUnchanged(const Scan& parent, const char* name, const Scan& child) {
  if (!IsPlainName(name)) return false;
  Examined e;
  return Examine(JoinHost(StateOf(parent).Path, name), false, e) && (e.Attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !IsLink(e) && e.Identity == child.Identity && NanosecondsOfFileTime(e.ChangeTicks) == child.StatusStamp;
}

void CloseScan(Scan& scan) {
  if (scan.Handle < 0) return;
  delete reinterpret_cast<ScanState*>(scan.Handle);
  scan.Handle = -1;
}

DirRef DirOfScan(const DirRef& parent, const char* name, const Scan& scan) {
  auto dir = std::make_shared<Dir>();
  dir->Path = JoinHost(parent->Path, name);
  dir->Identity = scan.Identity;
  dir->ModifyTime = scan.ModifyTime;
  dir->ChangeStamp = scan.ChangeStamp;
  return dir;
}

bool OpenFile(Dir& dir, const char* name, File& file) {
  Facts facts;
  // Only what its listing shows as a plain file is opened: no directory, no
  // link, no reparse point of another kind (a file in the cloud is not
  // fetched for it).
  if (!StatEntry(dir, name, facts) || facts.Type != EntryType::Regular ||
      (facts.StoredAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE)))
    return false;
  const std::wstring path = LongPath(JoinHost(dir.Path, name));
  // A handle opened after the bound is left to the helper: it ends with the process.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!Bounded(dir.Path, handle, [path](HANDLE& h) {
        h = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_NO_RECALL, nullptr);
        return h != INVALID_HANDLE_VALUE;
      }))
    return false;
  // A disk file only: a pipe or a device would block or never end.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return false;
  }
  file.Handle = reinterpret_cast<intptr_t>(handle);
  return true;
}

int64_t ReadFile(File& file, void* buffer, size_t size, int& error) {
  DWORD got = 0;
  const DWORD asked = DWORD(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(reinterpret_cast<HANDLE>(file.Handle), buffer, asked, &got, nullptr)) {
    error = int(GetLastError());
    return error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

void CloseFile(File& file) {
  if (file.Handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(file.Handle));
  file.Handle = -1;
}

uint8_t StoredAttributeBits(uint32_t word) { return DosBitsOfWord(word); }

}  // namespace host
