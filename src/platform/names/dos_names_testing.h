// What the tests of the DOS names call: a directory named at once, and how
// hard the namer worked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class DosNamer;

// The DOS names of the entries of one directory, sorted in bytewise order of
// their host names, as DosNamer::Name gives them, with a namer of its own.
std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames,
                                     const std::vector<std::string>& shortNames = {});

// How many aliases the last directory `namer` named tried, taken ones
// included: naming stays linear as long as this stays near the number of
// aliases given.
size_t AliasesTried(const DosNamer& namer);
