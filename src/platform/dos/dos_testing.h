// What the tests of the DOS services set up: drives of their own.
#pragma once

#include <string>

// Drive `letter` is the host directory `hostRoot`; a label given here stands
// in for the file system's.
void MapDrive(char letter, const std::string& hostRoot, const std::string& label = "");
