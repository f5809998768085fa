// The information-file lookup on arbitrary file contents and extensions.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "extdef/extension.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/console_testing.h"

namespace {

// The static initialiser runs once per process, so later calls only return the path and every
// input shares one directory and one console.
std::string Directory() {
  static const std::string dir = [] {
    char templ[] = "/tmp/tavfuzz.XXXXXX";
    std::string made = mkdtemp(templ);
    // Static because the handler captures nothing; built before atexit registers the handler, so
    // it is destroyed only after the handler has run.
    static std::string cleanup = made;
    std::atexit([] {
      unlink((cleanup + "/extfile.inf").c_str());
      rmdir(cleanup.c_str());
    });
    StartSilentConsole();
    setenv("TAV", (made + "/").c_str(), 1);
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = Directory();
  // The first byte tells how long the extension is; the rest is the file.
  const size_t extensionLength = size > 0 ? data[0] % 6 : 0;
  // Also catches empty input, and keeps the subtraction below from wrapping. A first byte of 8
  // gives length 2, so at least 3 bytes are needed.
  if (size < 1 + extensionLength) return 0;
  const std::string extension(reinterpret_cast<const char*>(data) + 1, extensionLength);
  const std::string content(reinterpret_cast<const char*>(data) + 1 + extensionLength, size - 1 - extensionLength);
  FILE* f = std::fopen((dir + "/extfile.inf").c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  const std::string definition = ExtensionDefinition(extension);
  if (definition.empty() || definition.size() > 255) std::abort();
  // A definition opening with a parenthesis is held only to the 255 limit. The casts keep bytes
  // above 127 from counting as negative, hence as blanks.
  if (definition[0] != '(') {
    if (definition.size() > 67) std::abort();
    if (uint8_t(definition.front()) <= 32 || uint8_t(definition.back()) <= 32) std::abort();
  }
  return 0;
}
