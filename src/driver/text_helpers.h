// Text helpers shared by the run and the extension lookup, and the one
// existence test of the program.
#pragma once

#include <string>

// Without the blanks (codes 0 to 32) at both ends.
std::string TrimBlanks(std::string text);
// With the letters a to z made capitals; nothing else changes.
std::string UpperCase(std::string text);
// True when a search for the path finds an entry whose name equals the path's
// name and extension, byte for byte.
bool FileExists(const std::string& path);
