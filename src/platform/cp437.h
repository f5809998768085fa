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

// The letters a to z made capitals, as DOS compares names.
inline char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? char(c - 0x20) : c; }
std::string UpperAscii(std::string_view text);

// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);
