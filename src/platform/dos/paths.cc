// Path operations of the DOS view.
#include <string>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/names/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/path_text.h"

// Works on a capitalised copy: the drive prefix comes off, a relative path gets the drive's
// current directory in front, and the components are then folded one by one.
std::string ExpandPath(std::string_view path) {
  // Letters a to z only: a typed name keeps its other characters as typed
  // ("é.txt" is é.TXT), and the search finds it case-blind all the same.
  std::string text(path);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  uint8_t drive = CurrentDrive();
  if (text.size() >= 2 && text[1] == ':') {
    drive = DriveOfLetter(text[0]);
    text.erase(0, 2);
  }
  if (text.empty() || text[0] != '\\') {
    // A drive that is not ready counts as being at its root, so D:FOO still expands to D:\FOO.
    const std::string current = DriveHostRoot(drive).empty() ? "" : CurrentDirectoryOf(drive).DosText;
    text = current + "\\" + text;
  }
  // These are views into text, which must not change from here on.
  std::vector<std::string_view> kept;
  for (std::string_view component : SplitComponents(std::string_view(text).substr(1), '\\')) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // At the root ".." has nothing to drop and is ignored.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  std::string result(1, path.size() >= 2 && path[1] == ':' ? UpperLetter(path[0]) : LetterOfDrive(drive));
  result += ':';
  for (std::string_view component : kept) {
    result += '\\';
    result += component;
  }
  if (result.back() == ':') result += '\\';
  return result;
}

void SplitPath(std::string_view path, std::string& directory, std::string& name, std::string& extension) {
  // The directory keeps its closing separator and is never shortened; only the rest is cut to 8.3,
  // so LONGNAME1.TEXT gives LONGNAME and .TEX.
  const size_t split = path.find_last_of("\\:");
  const size_t start = split == std::string_view::npos ? 0 : split + 1;
  directory = std::string(path.substr(0, start));
  const EightThree cut = CutToEightThree(path.substr(start));
  name = std::string(cut.Name);
  extension = std::string(cut.Extension);
}
