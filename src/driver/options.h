// The options the first argument may be, and the usage text.
#pragma once

// Writes the usage text and ends the program with exit code 0.
[[noreturn]] void ShowUsage();
// Carries out the option the first argument names, exactly as the host
// passed it, and ends the program; returns when it names none.
void RunOption(int argc, char** argv);
