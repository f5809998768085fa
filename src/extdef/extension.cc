// ExtensionDefinition: the lookup in the information file.
#include "extdef/extension.h"

#include "driver/text_helpers.h"
#include "platform/dos/dos.h"

namespace {

constexpr size_t LineLimit = 255;
// The cut comes before the last trim, so a definition that starts with a blank keeps at most 66
// characters.
constexpr size_t DefinitionLimit = 67;

}  // namespace

std::string ExtensionDefinition(const std::string& extension) {
  const std::string wanted = UpperCase(extension);
  const std::string directory = EnvironmentValue("TAV");
  if (directory.empty()) return "(Environment variable (TAV) not found)";
  const std::string path = directory + "extfile.inf";
  // Covers both the search and the open, and is switched off again before any of the returns
  // below.
  LookUpAsOptional(true);
  const bool exists = FileExists(UpperCase(path));
  TextFile file;
  const bool opened = exists && OpenTextForReading(path, file);
  LookUpAsOptional(false);
  if (!exists) return "(Information file \"" + path + "\" not found)";
  if (!opened) return "(Cannot open " + path + ")";
  std::string result = "(Unknown)";
  while (!AtEndAfterBlanks(file)) {
    const std::string line = TrimBlanks(ReadTextLine(file, LineLimit));
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    // An empty key would make "." and so match an extension that is a lone dot.
    if (colon == 0) continue;
    // Without a colon the whole line is both key and definition: "Jnk" answers ".JNK" with "Jnk".
    const std::string key = TrimBlanks(UpperCase(line.substr(0, colon)));
    if ("." + key != wanted) continue;
    std::string definition = colon == std::string::npos ? line : line.substr(colon + 1);
    if (definition.size() > DefinitionLimit) definition.resize(DefinitionLimit);
    definition = TrimBlanks(definition);
    result = definition.empty() ? "(No name)" : definition;
    // The first matching line wins, even when its definition is empty.
    break;
  }
  CloseText(file);
  return result;
}
