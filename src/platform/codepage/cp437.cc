// Code page 437 glyphs and the conversion of host UTF-8 text into CP437.
#include "platform/codepage/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr char32_t Glyphs[256] = {
#include "platform/codepage/cp437_table.inc"
};

// Length tells how many of the bytes are in use; there is no terminator.
struct Utf8Glyph {
  char Bytes[4];
  uint8_t Length;
};

// Writes three bytes at most, so cp must not exceed FFFFh. U+2302 comes out as E2 8C 82.
void EncodeUtf8(char32_t cp, char* out, uint8_t& length) {
  if (cp < 0x80) {
    out[0] = char(cp);
    length = 1;
  } else if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    length = 2;
  } else {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    length = 3;
  }
}

const std::array<Utf8Glyph, 256>& Utf8Glyphs() {
  static const std::array<Utf8Glyph, 256> table = [] {
    std::array<Utf8Glyph, 256> t{};
    for (int i = 0; i < 256; ++i) EncodeUtf8(Glyphs[i], t[i].Bytes, t[i].Length);
    return t;
  }();
  return table;
}

// Code points above 7Fh that have a CP437 byte, sorted for a binary search.
const std::array<std::pair<char32_t, uint8_t>, 160>& ReverseGlyphs() {
  // The 160 entries are 31 for 01h to 1Fh, one for 7Fh and 128 for 80h to FFh. 00h, drawn as a
  // blank, has no entry, and 20h to 7Eh need none because HostToDos copies code points below 80h
  // without a lookup.
  static const std::array<std::pair<char32_t, uint8_t>, 160> table = [] {
    std::array<std::pair<char32_t, uint8_t>, 160> t{};
    size_t n = 0;
    for (int i = 1; i < 32; ++i) t[n++] = {Glyphs[i], uint8_t(i)};
    t[n++] = {Glyphs[0x7F], 0x7F};
    for (int i = 0x80; i < 256; ++i) t[n++] = {Glyphs[i], uint8_t(i)};
    std::sort(t.begin(), t.begin() + n);
    return t;
  }();
  return table;
}

// Decodes one UTF-8 character at `s[i]`; returns its length, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return uint8_t(s[i + k]); };
  const uint8_t lead = b(0);
  size_t length;
  // The smallest code point that needs this length; a smaller result is an overlong form.
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its absent bytes are read.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 29h = E9h.
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // C0 AF decodes to 2Fh and is refused here, since two bytes must give at least 80h.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

char32_t GlyphOf(uint8_t code) { return Glyphs[code]; }

void AppendGlyph(std::string& out, uint8_t code) {
  const Utf8Glyph& g = Utf8Glyphs()[code];
  out.append(g.Bytes, g.Length);
}

std::string HostToDos(std::string_view host, char missing, bool* lost) {
  std::string out;
  out.reserve(host.size());
  bool anyLost = false;
  const auto& reverse = ReverseGlyphs();
  for (size_t i = 0; i < host.size();) {
    char32_t cp;
    const size_t length = DecodeUtf8(host, i, cp);
    if (length == 0) {
      // Only one byte is copied before decoding starts again, so a valid character right after a
      // bad byte is still converted. Such a byte does not count as lost.
      out += host[i++];
      continue;
    }
    i += length;
    if (cp < 0x80) {
      out += char(cp);
      continue;
    }
    // Zero is the lowest second member, so the search stops at the first pair with this code
    // point.
    const auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, uint8_t>{cp, 0});
    if (it != reverse.end() && it->first == cp) {
      out += char(it->second);
    } else {
      out += missing;
      anyLost = true;
    }
  }
  if (lost) *lost = anyLost;
  return out;
}

namespace {

constexpr auto DosUpperCase = [] {
  std::array<uint8_t, 256> table{};
  // Each byte first stands for itself, so whatever neither this line nor Pairs changes passes
  // through as it is.
  for (int c = 0; c < 256; ++c) table[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  constexpr std::pair<uint8_t, char> Pairs[] = {
      {0x81, '\x9A'}, {0x82, '\x90'}, {0x83, 'A'}, {0x84, '\x8E'}, {0x85, 'A'}, {0x86, '\x8F'},
      {0x87, '\x80'}, {0x88, 'E'},    {0x89, 'E'}, {0x8A, 'E'},    {0x8B, 'I'}, {0x8C, 'I'},
      {0x8D, 'I'},    {0x91, '\x92'}, {0x93, 'O'}, {0x94, '\x99'}, {0x95, 'O'}, {0x96, 'U'},
      {0x97, 'U'},    {0x98, 'Y'},    {0xA0, 'A'}, {0xA1, 'I'},    {0xA2, 'O'}, {0xA3, 'U'},
      {0xA4, '\xA5'},
  };
  for (auto [lower, upper] : Pairs) table[lower] = uint8_t(upper);
  return table;
}();

}  // namespace

// The cast keeps bytes from 80h up from becoming negative indexes where char is signed.
char UpperLetter(char c) { return char(DosUpperCase[uint8_t(c)]); }

std::string UpperDos(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperLetter(c);
  return out;
}

// Stops at the first bad byte; an empty text is valid.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t length = DecodeUtf8(text, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}
