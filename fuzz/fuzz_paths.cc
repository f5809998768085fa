// SplitPath, ExpandPath and the host path conversion of the command line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/console_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression makes the console start once, on the first input, however many follow.
  static const bool started = (StartSilentConsole(), true);
  (void)started;
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string directory, name, extension;
  SplitPath(text, directory, name, extension);
  // The directory must be an unchanged leading part of the text; the extension's limit of 4 below
  // counts its dot.
  if (text.compare(0, directory.size(), directory) != 0) std::abort();
  if (name.size() > 8 || extension.size() > 4) std::abort();
  if (!extension.empty() && extension[0] != '.') std::abort();
  if (name.find_first_of("\\:") != std::string::npos || extension.find_first_of("\\:") != std::string::npos) std::abort();

  // An argv string ends at its first NUL, so text holding one could not arrive whole.
  if (text.find('\0') == std::string::npos) {
    const std::string expanded = ExpandPath(text);
    if (expanded.size() < 3 || expanded[1] != ':' || expanded[2] != '\\') std::abort();
    if (expanded.find("\\\\") != std::string::npos) std::abort();
    if ((expanded + "\\").find("\\.\\") != std::string::npos || (expanded + "\\").find("\\..\\") != std::string::npos)
      std::abort();
    for (char c : expanded)
      if (c >= 'a' && c <= 'z') std::abort();

    std::string argument = text;
    char* argv[] = {const_cast<char*>("tav"), argument.data(), nullptr};
    SetCommandLine(2, argv);
    // One argument, kept whole but for the blanks at its ends; a host path
    // comes back as DOS text.
    if (ArgumentCount() > 1) std::abort();
    // A count of 0 is accepted, and then nothing is checked.
    for (int i = 1; i <= ArgumentCount(); ++i) {
      const std::string a = ArgumentText(i);
      if (a.empty() || a.find('/') != std::string::npos) std::abort();
      if (uint8_t(a.front()) <= 32 || uint8_t(a.back()) <= 32) std::abort();
    }
  }
  return 0;
}
