// Extension definitions: a one-line description of an extension from the
// information file extfile.inf in the directory named by TAV.
#pragma once

#include <string>

// The definition of `extension` (with its dot), or a text in parentheses
// that says why there is none.
std::string ExtensionDefinition(const std::string& extension);
