// What the tests of the code page check the table by.
#pragma once

#include <cstdint>

// The Unicode code point drawn for a CP437 byte (00h is drawn as a blank).
char32_t GlyphOf(uint8_t code);
