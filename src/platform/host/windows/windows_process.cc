// The process's surroundings on Windows: drives and volumes, host paths, the
// working directory and each drive's own, the command line, the environment
// and local time.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "platform/host/files.h"
#include "platform/host/slash_paths.h"
#include "platform/host/threads.h"
#include "platform/host/windows/bounded.h"
#include "platform/host/windows/rules.h"
#include "platform/host/windows/text.h"

namespace host {

namespace windows {

namespace {

bool LookingUpWithBound = false;

// GetDriveTypeW once a letter: it asks no drive, but is asked often.
UINT DriveTypeOf(char letter) {
  static std::atomic<UINT> known[26];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return DRIVE_NO_ROOT_DIR;
  std::atomic<UINT>& slot = known[letter - 'A'];
  UINT type = slot.load();
  if (type == 0) {
    const wchar_t root[] = {wchar_t(letter), L':', L'\\', 0};
    type = GetDriveTypeW(root) + 1;  // kept one up: DRIVE_UNKNOWN is 0
    slot.store(type);
  }
  return type - 1;
}

const char* DriveTypeName(UINT type) {
  switch (type) {
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "remote";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_RAMDISK: return "ramdisk";
    default: return "unknown";
  }
}

// The environment block's entries, all of them ("=C:=C:\DIR" included), read
// once.
const std::vector<std::u16string>& EnvironmentBlock() {
  static const std::vector<std::u16string> block = [] {
    std::vector<std::u16string> entries;
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return entries;
    for (const wchar_t* at = strings; *at; at += wcslen(at) + 1) entries.push_back(U16Of(at));
    FreeEnvironmentStringsW(strings);
    return entries;
  }();
  return block;
}

bool EqualFold(std::string_view a, std::string_view b) {
  const std::wstring x = WideOf(a), y = WideOf(b);
  return CompareStringOrdinal(x.data(), int(x.size()), y.data(), int(y.size()), TRUE) == CSTR_EQUAL;
}

std::string FinalPathOfWorkingDirectory() {
  const HANDLE handle = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring path;
  if (handle != INVALID_HANDLE_VALUE) {
    const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length != 0) {
      path.resize(length);
      path.resize(GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
    }
    CloseHandle(handle);
  }
  if (path.empty()) {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    path.resize(length);
    path.resize(GetCurrentDirectoryW(length, path.data()));
  }
  if (path.starts_with(L"\\\\?\\UNC\\")) path = L"\\\\" + path.substr(8);
  else if (path.starts_with(L"\\\\?\\")) path = path.substr(4);
  return Utf8Of(path);
}

bool HasLetter(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

bool IsRemotePath(const std::string& hostPath) {
  if (hostPath.starts_with("\\\\")) return true;
  return HasLetter(hostPath) && DriveTypeOf(hostPath[0]) == DRIVE_REMOTE;
}

bool IsBoundedPath(const std::string& hostPath) { return LookingUpWithBound && IsRemotePath(hostPath); }

}  // namespace windows

using namespace windows;

void LookUpWithBound(bool bounded) { LookingUpWithBound = bounded; }

Volume ReadVolume(const std::string& root) {
  const std::wstring path = WideOf(root);
  Volume volume;
  // A network drive is asked through the bound whatever is looked up.
  RunBounded(IsRemotePath(root), volume, [path](Volume& v) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ULARGE_INTEGER available, total, totalFree;
    if (!GetDiskFreeSpaceW(path.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
      return false;
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &totalFree)) {
      // The older call's counts, which stop at 2^32 clusters.
      const uint64_t cluster = uint64_t(sectorsPerCluster) * bytesPerSector;
      total.QuadPart = totalClusters * cluster;
      available.QuadPart = freeClusters * cluster;
    }
    v = VolumeOfFigures(sectorsPerCluster, bytesPerSector, total.QuadPart, available.QuadPart);
    return true;
  });
  return volume;
}

const std::vector<Mount>& MountTable() {
  static const std::vector<Mount> table = [] {
    std::vector<Mount> mounts;
    for (const Drive& drive : ReadDrives()) mounts.push_back(drive.Root);
    return mounts;
  }();
  return table;
}

std::string ReadVolumeLabel(const Mount& mount) {
  const std::wstring root = WideOf(mount.MountPoint);
  std::wstring label;
  if (!RunBounded(IsRemotePath(mount.MountPoint), label, [root](std::wstring& l) {
        wchar_t text[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(root.c_str(), text, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
          return false;
        l = text;
        return true;
      }))
    return "";
  return Utf8Of(label);
}

// The letters Windows has, each its own root; whether a drive has a medium
// is asked only when its figures are.
std::vector<Drive> ReadDrives() {
  std::vector<Drive> drives;
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(letters & (1u << i))) continue;
    const char letter = char('A' + i);
    Drive drive;
    drive.Letter = letter;
    drive.Root.MountPoint = std::string(1, letter) + ":\\";
    drive.Root.Type = DriveTypeName(DriveTypeOf(letter));
    const wchar_t device[] = {wchar_t(letter), L':', 0};
    wchar_t target[MAX_PATH] = {};
    if (QueryDosDeviceW(device, target, MAX_PATH)) drive.Root.Source = Utf8Of(target);
    drives.push_back(std::move(drive));
  }
  return drives;
}

// Every file system has its letter here.
char LetterForNeededDrive(const bool (&)[26]) { return 0; }

// Everything typed is DOS text: Windows' own paths are DOS paths.
bool IsHostPath(std::string_view) { return false; }
char HostPathMark() { return 0; }

PathParts SplitHostPath(std::string_view path, bool typed) {
  PathParts parts;
  const auto separates = [typed](char c) { return c == '\\' || (typed && c == '/'); };
  size_t at = 0;
  if (path.size() >= 3 && path[1] == ':' && separates(path[2])) {
    parts.Start = std::string(path.substr(0, 2)) + "\\";
    at = 3;
  } else if (path.size() >= 2 && separates(path[0]) && separates(path[1])) {
    // \\SERVER\SHARE\ is the root of a UNC path.
    size_t end = 2;
    for (int part = 0; part < 2 && end <= path.size(); ++part) {
      while (end < path.size() && !separates(path[end])) ++end;
      if (part == 0 && end < path.size()) ++end;
    }
    parts.Start = "\\\\" + std::string(path.substr(2, end - 2)) + "\\";
    for (char& c : parts.Start)
      if (c == '/') c = '\\';
    at = std::min(path.size(), end + 1);
  }
  return SplitPathAfter(path, std::move(parts.Start), at, '\\', typed);
}

char PathSeparator() { return '\\'; }

std::string JoinPath(std::string_view directory, std::string_view name) { return JoinPathWith(directory, name, '\\'); }

// Component-wise and without regard to case, as Windows compares names.
bool PathBelow(std::string_view path, std::string_view directory, std::string& below) {
  if (directory.empty() || path.empty()) return false;
  std::string_view dir = directory;
  while (dir.size() > 3 && dir.back() == '\\') dir.remove_suffix(1);
  if (path.size() < dir.size() || !EqualFold(path.substr(0, dir.size()), dir)) return false;
  std::string_view rest = path.substr(dir.size());
  if (dir.back() != '\\') {
    if (!rest.empty() && rest[0] != '\\') return false;
    if (!rest.empty()) rest.remove_prefix(1);
  }
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  below = rest;
  return true;
}

// A working directory without a letter (UNC, a volume's GUID path) leaves
// the Windows directory's drive current, at its root.
std::string WorkingDirectory() {
  const std::string path = FinalPathOfWorkingDirectory();
  if (HasLetter(path)) return path;
  wchar_t windows[MAX_PATH] = {};
  if (GetWindowsDirectoryW(windows, MAX_PATH) >= 3 && windows[1] == L':') return Utf8Of(std::wstring(windows, 2)) + "\\";
  return "C:\\";
}

DirRef OpenWorkingDirectory() { return OpenDirectory(WorkingDirectory()); }

std::string DriveDirectory(char letter) {
  return Utf8Of(WideOf(DriveDirectoryIn(EnvironmentBlock(), letter)));
}

// The command line as Windows keeps it, in UTF-16, not main's bytes (which
// are in the ANSI code page). "/" separates as "\" does.
std::vector<std::string> CommandArguments(int, char**) {
  std::vector<std::string> arguments;
  for (const std::u16string& argument : SplitCommandLine(U16Of(GetCommandLineW()))) {
    std::string text = Utf8Of(WideOf(argument));
    // The usage's own switch "/?" stays as typed.
    if (text != "/?") std::replace(text.begin(), text.end(), '/', '\\');
    arguments.push_back(std::move(text));
  }
  return arguments;
}

std::vector<std::string_view> Environment() {
  static const std::vector<std::string> variables = [] {
    std::vector<std::string> entries;
    for (const std::u16string& entry : EnvironmentBlock())
      if (IsVariable(entry)) entries.push_back(Utf8Of(WideOf(entry)));
    return entries;
  }();
  return {variables.begin(), variables.end()};
}

bool SameEnvironmentName(std::string_view a, std::string_view b) { return EqualFold(a, b); }

int64_t ConfiguredWorkers() {
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(L"TAV_WORKERS", value, 32);
  if (length == 0 || length >= 32) return -1;
  const std::string text = Utf8Of(std::wstring_view(value, length));
  if (text.find_first_not_of("0123456789") != std::string::npos) return -1;
  uint32_t count = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
  return result.ec == std::errc::result_out_of_range ? int64_t(UINT32_MAX) : int64_t(count);
}

namespace {

void (*LargeStackBody)() = nullptr;

DWORD WINAPI RunLargeStackBody(void*) {
  LargeStackBody();
  return 0;
}

}  // namespace

// A thread whose stack is reserved at 1 GiB and committed as it is used.
void RunOnLargeStack(void (*body)()) {
  LargeStackBody = body;
  const HANDLE thread =
      CreateThread(nullptr, size_t(1) << 30, RunLargeStackBody, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    body();
    return;
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// By the daylight rule of the instant's own date.
bool ZoneOffset(int64_t seconds, int64_t& offset) {
  const uint64_t ticks = uint64_t((seconds + 11644473600LL) * 10000000LL);
  FILETIME utcTime{DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME utc, local;
  if (seconds < -11644473600LL || !FileTimeToSystemTime(&utcTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  FILETIME localTime;
  if (!SystemTimeToFileTime(&local, &localTime)) return false;
  const uint64_t localTicks = (uint64_t(localTime.dwHighDateTime) << 32) | localTime.dwLowDateTime;
  offset = (int64_t(localTicks) - int64_t(ticks)) / 10000000;
  return true;
}

}  // namespace host
