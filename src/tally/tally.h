// The directory tally: counts the files, bytes, attribute classes and
// sub-directories of a whole tree into TallyCounters.
#pragma once

#include <string>

// Walks `directory` depth first and adds what it finds to TallyCounters,
// showing each file on row 2. "" is the current directory.
void TallyDirectory(std::string directory);
