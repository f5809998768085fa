// The fixed-notation text of an extended real, as the console writes it.
#pragma once

#include <string>

// Fixed notation with `decimals` digits after the point: the magnitude is first
// taken to 18 significant digits (nearest, ties to even), then rounded half up
// at the last decimal. A negative value keeps its "-" even when every digit is
// 0. Right-aligned in `width` with blanks, never cut.
std::string FormatReal(long double value, int width, int decimals);
