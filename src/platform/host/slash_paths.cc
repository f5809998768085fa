// The path rules the hosts share.
#include "platform/host/slash_paths.h"

namespace host {

PathParts SplitPathAfter(std::string_view path, std::string start, size_t at, char separator, bool typed) {
  const char other = separator == '/' ? '\\' : '/';
  const auto separates = [&](char c) { return c == separator || (typed && c == other); };
  PathParts parts;
  parts.Start = std::move(start);
  // A path that is nothing but its start, such as "/", ends here: it has no components, and its
  // slash does not count as trailing.
  if (at >= path.size()) return parts;
  parts.Trailing = separates(path.back());
  // Only one closing separator is dropped, so "a//" still gives "a" and an empty component.
  const size_t end = parts.Trailing ? path.size() - 1 : path.size();
  for (size_t begin = at;;) {
    size_t next = begin;
    while (next < end && !separates(path[next])) ++next;
    // Added before the end is tested, so a doubled separator leaves an empty component: "a//b"
    // gives "a", "" and "b".
    parts.Components.emplace_back(path.substr(begin, next - begin));
    if (next >= end) break;
    begin = next + 1;
  }
  return parts;
}

PathParts SplitSlashPath(std::string_view path, bool typed) {
  const bool rooted = !path.empty() && (path[0] == '/' || (typed && path[0] == '\\'));
  return SplitPathAfter(path, rooted ? "/" : "", rooted ? 1 : 0, '/', typed);
}

std::string JoinPathWith(std::string_view directory, std::string_view name, char separator) {
  std::string path(directory);
  // An empty directory gets the separator too: "" and "etc" give "/etc".
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
  return path;
}

bool PathBelowWith(std::string_view path, std::string_view directory, char separator, std::string& below) {
  if (directory.empty() || path.empty()) return false;
  if (directory.back() == separator && path.starts_with(directory)) {
    below = path.substr(directory.size());
  } else if (path == directory) {
    below.clear();
  } else if (path.size() > directory.size() && path.starts_with(directory) && path[directory.size()] == separator) {
    // The separator test keeps "/homework" out of "/home", as its character at index 5 is 'w'.
    below = path.substr(directory.size() + 1);
  } else {
    // `below` still holds whatever the caller had in it.
    return false;
  }
  while (!below.empty() && below.back() == separator) below.pop_back();
  return true;
}

}  // namespace host
