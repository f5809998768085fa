// Command line, environment and path operations of the DOS view.
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/drives.h"

extern char** environ;

namespace {

std::vector<std::string> Arguments;

// A host path typed as it is: "/" becomes "\", a leading "/" the root of C:.
std::string HostPathToDos(std::string text) {
  if (!text.empty() && text[0] == '/') text.replace(0, 1, "C:\\");
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  Arguments.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string text = HostToDos(argv[i], '_');
    size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && uint8_t(text[at]) <= 32) ++at;
      size_t end = at;
      while (end < text.size() && uint8_t(text[end]) > 32) ++end;
      if (end > at) Arguments.push_back(HostPathToDos(text.substr(at, end - at)));
      at = end;
    }
  }
}

int ArgumentCount() { return int(Arguments.size()); }

std::string ArgumentText(int n) { return n >= 1 && n <= ArgumentCount() ? Arguments[size_t(n - 1)] : ""; }

std::string EnvironmentValue(std::string_view name) {
  const std::string key = UpperAscii(std::string(name.substr(0, 31))) + "=";
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.compare(0, key.size(), key) == 0) return HostPathToDos(HostToDos(text.substr(key.size()), '_'));
  }
  return "";
}

std::string ExpandPath(std::string_view path) {
  std::string text = UpperAscii(std::string(path));
  char drive = char('@' + CurrentDrive());
  if (text.size() >= 2 && text[1] == ':') {
    drive = text[0];
    text.erase(0, 2);
  }
  if (text.empty() || text[0] != '\\') {
    const std::string current = DriveHostRoot(drive).empty() ? "" : CurrentDirectoryOf(drive).DosText;
    text = current + "\\" + text;
  }
  std::vector<std::string> components;
  size_t at = 1;
  while (at <= text.size()) {
    size_t end = text.find('\\', at);
    if (end == std::string::npos) end = text.size();
    const std::string component = text.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  std::string result(1, drive);
  result += ':';
  for (const std::string& component : components) result += "\\" + component;
  if (result.back() == ':') result += '\\';
  return result;
}

void SplitPath(std::string_view path, std::string& directory, std::string& name, std::string& extension) {
  const size_t split = path.find_last_of("\\:");
  const size_t start = split == std::string_view::npos ? 0 : split + 1;
  directory = std::string(path.substr(0, start));
  const std::string_view rest = path.substr(start);
  const size_t dot = rest.find('.');
  name = std::string(rest.substr(0, dot).substr(0, 8));
  extension = dot == std::string_view::npos ? "" : std::string(rest.substr(dot, 4));
}
