/*
 * Pins down the glyph table and the conversion of host text by sample values. The first test also
 * goes through all 256 codes, so that no byte appended as a glyph comes out as a raw control code.
 * The second gives characters with and without a CP437 form, and bytes that are not UTF-8.
 */
#include "platform/codepage/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Test, EveryCodeHasAPrintableGlyph) {
  const std::pair<uint8_t, char32_t> known[] = {
      {0x00, U' '}, {0x01, U'\u263A'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x41, U'A'}, {0x7F, U'\u2302'}, {0x84, U'\u00E4'}, {0xB3, U'\u2502'}, {0xE1, U'\u00DF'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [code, glyph] : known) EXPECT_EQ(GlyphOf(code), glyph) << int(code);
  for (int code = 0; code < 256; ++code) {
    std::string utf8;
    AppendGlyph(utf8, uint8_t(code));
    for (char c : utf8) EXPECT_GE(uint8_t(c), 0x20) << "raw control byte for " << code;
    // 7Fh passes the check against 20h above but is a control code too, so it is tested
    // separately.
    EXPECT_NE(utf8, "\x7f");
  }
}

TEST(Cp437Test, HostTextIsConvertedOrMarkedMissing) {
  struct Case {
    std::string Host;
    char Missing;
    std::string Dos;
    bool Lost;
  };
  const Case cases[] = {
      {"readme.txt", '_', "readme.txt", false},
      {"caf\xc3\xa9", '_', "caf\x82", false},        // é is 82h
      {"\xe2\x96\xa0", '_', "\xfe", false},          // the black square
      {"\xe2\x82\xac" "5", '_', "_5", true},          // no euro sign in CP437
      {"\xe2\x82\xac", '?', "?", true},
      {"bad\xff\xfe", '_', "bad\xff\xfe", false},    // not UTF-8: kept as it is
      {"\xc0\xaf", '_', "\xc0\xaf", false},          // an overlong form is not UTF-8
      {"esc\x1b[2J", '_', "esc\x1b[2J", false},
      {"\xf0\x9f\x98\x80", '_', "_", true},          // outside the BMP
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the case fails if HostToDos leaves it
    // unset.
    bool lost = !c.Lost;
    EXPECT_EQ(HostToDos(c.Host, c.Missing, &lost), c.Dos) << c.Host;
    EXPECT_EQ(lost, c.Lost) << c.Host;
  }
}

}  // namespace
