// DOS names for host names: 8.3 names as stored, and FAT-style aliases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for a valid 8.3 name as stored: 1-8 name characters, optionally a dot
// and 1-3 extension characters, each a capital letter, a digit, one of
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ or a byte 80h-FFh.
bool IsStoredDosName(std::string_view name);

// The 8.3 cut of a typed name: up to the first dot cut to 8, the rest from that
// dot cut to the dot and 3 characters.
std::string CutToDosName(std::string_view name);

// The DOS names of the entries of one directory, given their host names in
// bytewise order; the result is in the same order and every name is unique.
std::vector<std::string> DosNamesFor(const std::vector<std::string_view>& sortedHostNames);
std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames);
