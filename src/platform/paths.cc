// Command line, environment and path operations of the DOS view.
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace {

// The arguments after splitting at blanks, so their count can differ from argc - 1.
struct CommandLine {
  std::vector<std::string> Arguments;
};

CommandLine Command;

// A host path typed as it is: "/" becomes "\", a leading "/" the root of the
// drive that holds the host's root.
std::string HostPathToDos(std::string text) {
  // With the host's root on drive C, "/a/b" becomes "C:\a/b" here and "C:\a\b" after the loop.
  if (!text.empty() && text[0] == '/') {
    text.replace(0, 1, std::string(1, LetterOfDrive(DriveOfHostRoot())) + ":\\");
  }
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// Without the cast, bytes from 80h would be negative where char is signed, and count as blanks.
bool IsBlank(char c) { return uint8_t(c) <= 32; }

}  // namespace

void SetCommandLine(int argc, char** argv) {
  Command.Arguments.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string text = HostToDos(argv[i], '_');
    size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && IsBlank(text[at])) ++at;
      size_t end = at;
      while (end < text.size() && !IsBlank(text[end])) ++end;
      // Trailing blanks leave `end` equal to `at`, and no empty argument is added.
      if (end > at) Command.Arguments.push_back(HostPathToDos(text.substr(at, end - at)));
      at = end;
    }
  }
}

int ArgumentCount() { return int(Command.Arguments.size()); }

// Counts from 1; a number out of range gives an empty string.
std::string ArgumentText(int n) { return n >= 1 && n <= ArgumentCount() ? Command.Arguments[size_t(n - 1)] : ""; }

std::string EnvironmentValue(std::string_view name) {
  // The "=" keeps PATH from matching PATHEXT. Only `name` is uppercased, so a host variable with
  // lower-case letters is not found.
  const std::string key = UpperAscii(name.substr(0, 31)) + "=";
  for (std::string_view entry : HostEnvironment())
    if (entry.compare(0, key.size(), key) == 0) return HostPathToDos(HostToDos(entry.substr(key.size()), '_'));
  return "";
}

// Works on the text alone and does not ask whether the path exists: "c:\a\.\b\..\d" keeps A and D
// and gives "C:\A\D".
std::string ExpandPath(std::string_view path) {
  std::string text = UpperAscii(path);
  uint8_t drive = CurrentDrive();
  if (text.size() >= 2 && text[1] == ':') {
    drive = DriveOfLetter(text[0]);
    text.erase(0, 2);
  }
  if (text.empty() || text[0] != '\\') {
    // A drive without a host root has no current directory to ask for, so the path starts at its
    // root.
    const std::string current = DriveHostRoot(drive).empty() ? "" : CurrentDirectoryOf(drive).DosText;
    text = current + "\\" + text;
  }
  // These views point into `text`, which must not change from here on.
  std::vector<std::string_view> kept;
  for (std::string_view component : SplitComponents(std::string_view(text).substr(1), '\\')) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A ".." at the root is dropped.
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
  // With nothing kept, the bare "C:" becomes the root "C:\".
  if (result.back() == ':') result += '\\';
  return result;
}

// The separator stays with the directory: "C:\A\B.TXT" splits into "C:\A\" and "B.TXT", and
// "C:B.TXT" into "C:" and "B.TXT". Without a separator the directory is empty.
void SplitPath(std::string_view path, std::string& directory, std::string& name, std::string& extension) {
  const size_t split = path.find_last_of("\\:");
  const size_t start = split == std::string_view::npos ? 0 : split + 1;
  directory = std::string(path.substr(0, start));
  const EightThree cut = CutToEightThree(path.substr(start));
  name = std::string(cut.Name);
  extension = std::string(cut.Extension);
}
