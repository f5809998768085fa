// The run of the program.
#pragma once

// The whole run, from the command line to the closing screen; never returns.
[[noreturn]] void RunProgram();
