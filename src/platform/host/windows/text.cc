// UTF-16 and UTF-8 by the system's own conversions, and long paths.
#include "platform/host/windows/text.h"

#include <windows.h>

#include <vector>

namespace host::windows {

// Converts in two calls, the first only measuring. Empty text returns early because the system
// call treats a length of zero as an error. The length is passed, so no terminator is counted.
std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return "";
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The two conversions below reinterpret the pointers and rely on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring WideOf(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

std::u16string U16Of(std::wstring_view wide) {
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}

std::wstring LongPath(std::string_view hostPath) {
  std::wstring path = WideOf(hostPath);
  if (path.starts_with(L"\\\\?\\")) return path;
  // Paths of these two forms skip GetFullPathNameW, so they must come without "." or ".." parts or
  // forward slashes, which the "\\?\" form does not resolve.
  const bool lettered = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  const bool unc = path.starts_with(L"\\\\");
  if (!lettered && !unc) {
    // This length counts the terminating null and the second call's does not, so the resize cuts
    // it off.
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written);
    path = std::move(full);
    if (path.starts_with(L"\\\\?\\")) return path;
  }
  // "\\SERVER\SHARE" becomes "\\?\UNC\SERVER\SHARE".
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

}  // namespace host::windows
