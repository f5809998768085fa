// Paths as text: the pieces between separators.
#pragma once

#include <string_view>
#include <vector>

// The components of `path` between `separator`s, empty ones included; a
// separator at the end closes the last component rather than opening one.
std::vector<std::string_view> SplitComponents(std::string_view path, char separator);
