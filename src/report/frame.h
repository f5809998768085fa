// The report screen's frame and the closing screen.
#pragma once

#include <cstdint>

// The blue screen with its title and bottom bars; the cursor at column 1 of
// row 3 and TextAttribute 1Fh.
void DrawFrame();
// The closing screen with the credit line; ends the program with exit code 0.
[[noreturn]] void Farewell();
// Writes `c` `count` times at the cursor, each as a write of its own.
void WriteRepeated(char c, uint16_t count);
