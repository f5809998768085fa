// A directory of arbitrary host names must get unique, valid 8.3 names, the
// same every time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/names/dos_names.h"
#include "platform/names/dos_names_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Host names are separated by NUL or "/", the two bytes no name can hold.
  std::set<std::string> unique;
  std::string current;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == '/') {
      if (!current.empty() && current != "." && current != ".." && current.size() <= 255) unique.insert(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  const std::vector<std::string> hostNames(unique.begin(), unique.end());
  const std::vector<std::string> names = DosNamesFor(hostNames);
  if (names.size() != hostNames.size()) std::abort();
  std::set<std::string> seen;
  for (const std::string& n : names) {
    if (!IsStoredDosName(n) || !seen.insert(n).second) std::abort();
  }
  if (DosNamesFor(hostNames) != names) std::abort();
  return 0;
}
