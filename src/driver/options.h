// The options the first argument may be, and the usage text.
#pragma once

#include <string>
#include <vector>

// Writes the usage text and ends the program with exit code 0.
[[noreturn]] void ShowUsage();
// Carries out the option the first argument names, exactly as the host
// passed it (its host form), and ends the program; returns when it names none.
void RunOption(const std::vector<std::string>& hostArguments);
void RunOption(int argc, char** argv);
