// Code page 437: the glyph of every byte, and host UTF-8 text brought into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point drawn for a CP437 byte (00h is drawn as a blank).
char32_t GlyphOf(uint8_t code);
// Appends the UTF-8 form of the glyph of `code` to `out`.
void AppendGlyph(std::string& out, uint8_t code);

// Converts host UTF-8 text to CP437. A character without a CP437 form becomes
// `missing`; a byte that is not part of valid UTF-8 is kept as it is. `lost`,
// when given, tells whether any character became `missing`.
std::string HostToDos(std::string_view host, char missing, bool* lost = nullptr);

// A letter made a capital by DOS's upper-case table for code page 437: a-z
// to A-Z, the accented letters to their capitals (é to É, ñ to Ñ), or to the
// plain capital where CP437 has none (â to A). DOS names and every
// case-blind comparison of names use it.
char UpperLetter(char c);
std::string UpperDos(std::string_view text);

// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);
