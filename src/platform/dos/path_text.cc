/*
 * Cuts a path into views of the caller's text, which must outlive them.
 */
#include "platform/dos/path_text.h"

std::vector<std::string_view> SplitComponents(std::string_view path, char separator) {
  std::vector<std::string_view> components;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find(separator, at);
    if (end == std::string_view::npos) end = path.size();
    components.push_back(path.substr(at, end - at));
    // "A\B\" ends here at two components.
    at = end + 1;
  }
  return components;
}
