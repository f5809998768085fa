// Text between the host's UTF-16 and the UTF-8 that names are kept in above
// the host, and paths in the form the Win32 calls take them.
#pragma once

#include <string>
#include <string_view>

namespace host::windows {

std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);
std::wstring WideOf(std::u16string_view text);
std::u16string U16Of(std::wstring_view wide);

// A host path ("C:\DIR\NAME", "\\SERVER\SHARE\NAME", or relative to the
// working directory) as the calls take it: absolute, in the "\\?\" form that
// has no length limit and gives device names no meaning.
std::wstring LongPath(std::string_view hostPath);

}  // namespace host::windows
