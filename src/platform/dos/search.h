// What the DOS view's other services need of the search.
#pragma once

#include <string_view>

#include "platform/host/files.h"

// Opens for reading the host file a DOS path names, found as a search for
// its name would find it; true only for a regular file.
bool OpenDosFile(std::string_view dosPath, host::File& file);
