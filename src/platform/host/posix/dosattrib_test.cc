/*
 * Checks host::ParseDosAttrib through two tables that pair a byte string with the attribute word
 * expected from it, or with none. The first table is about the text form, the second about the
 * binary record behind the text's NUL, with a helper that lays such records out. Both loops fill
 * the output with a marker before the call, so a refused value must also leave the caller's
 * variable untouched.
 */
#include "platform/host/posix/dosattrib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(DosAttribText, TakesZeroXAndOneToEightHexDigitsThenANulOrTheEnd) {
  struct Case {
    std::string_view Value;
    std::optional<uint32_t> Attributes;  // none when refused
  };
  // The sv suffix keeps what follows a NUL, which a plain literal would lose on conversion.
  // Literals are split after \0 where digits follow, since \034 would be read as one octal escape.
  // In "0x0x20" the number ends at the second x, short of the end of the text, so it is refused.
  const Case cases[] = {
      {"0x20", 0x20},
      {"0X20", std::nullopt},  // the prefix is exactly "0x"
      {"0x0", 0},
      {"0x1", 1},
      {"0xfF", 0xFF},
      {"0xAbCdEf12", 0xABCDEF12},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"0x00000021", 0x21},
      {"0x22\0"sv, 0x22},
      {"0x22\0\x03\x00\x01\xFF"sv, 0x22},  // a record cut short leaves the text
      {"0x12\0" "34"sv, 0x12},
      {"", std::nullopt},
      {"\0"sv, std::nullopt},
      {"0", std::nullopt},
      {"0x", std::nullopt},
      {"0x\0" "20"sv, std::nullopt},
      {"0x100000000", std::nullopt},  // nine digits
      {"0x000000001", std::nullopt},  // nine digits, though the value fits
      {"20", std::nullopt},
      {"x20", std::nullopt},
      {"00x20", std::nullopt},
      {"0b101", std::nullopt},
      {"0x0x20", std::nullopt},
      {"0x0X20", std::nullopt},
      {"0x+20", std::nullopt},
      {"0x-20", std::nullopt},
      {"-0x20", std::nullopt},
      {"+0x20", std::nullopt},
      {"0x 20", std::nullopt},
      {" 0x20", std::nullopt},
      {"0x20 ", std::nullopt},
      {"0x20\n", std::nullopt},
      {"0x2g", std::nullopt},
      {"0xg2", std::nullopt},
      {"0x2:", std::nullopt},   // the characters either side of the digits
      {"0x2@", std::nullopt},
      {"0x2`", std::nullopt},
      {"0x2/", std::nullopt},
  };
  for (const Case& c : cases) {
    // No row expects this value, so a write made despite a refusal shows in the second check.
    uint32_t attributes = 0xDEADBEEF;
    const bool taken = host::ParseDosAttrib(c.Value, attributes);
    EXPECT_EQ(taken, c.Attributes.has_value()) << testing::PrintToString(c.Value);
    EXPECT_EQ(attributes, c.Attributes.value_or(0xDEADBEEF)) << testing::PrintToString(c.Value);
  }
}

// Samba's record as NDR writes it: the text and its NUL, padding to 2, the
// version twice, padding to 4, then the words.
std::string Record(std::string_view text, uint16_t version, std::initializer_list<uint32_t> words, uint16_t level = 0) {
  std::string value(text);
  value += '\0';
  // Padding counts from the start of the value, text included: "0x20" and its NUL take 5 bytes,
  // one pad makes 6, version and level end at 10, and two more pads put the first word at 12.
  if (value.size() % 2) value += '\0';
  // A level of 0 means the same as the version, so only a nonzero level can be made to differ.
  for (uint16_t half : {version, level ? level : version}) value += {char(half & 0xFF), char(half >> 8)};
  while (value.size() % 4) value += '\0';
  for (uint32_t word : words)
    for (int i = 0; i < 4; ++i) value += char((word >> (8 * i)) & 0xFF);
  return value;
}

TEST(DosAttribRecord, SambasRecordHoldsOverTheTextWhereItIsValid) {
  struct Case {
    const char* What;
    // Owned, because Record returns a temporary.
    std::string Value;
    std::optional<uint32_t> Attributes;
  };
  // With flags 0x10 the 0x1 bit is clear, so 0x07 is ignored and "0x20" gives 0x20; flags 0x11
  // have it set, so 0x27 counts.
  const Case cases[] = {
      // Samba 4.17 for a file set R+H+S+A, its text empty (as ksmbd writes it too)
      {"samba", std::string("\0\0\x05\0\x05\0\0\0\x11\0\0\0\x27\0\0\0\0\0\0\0"sv), 0x27},
      {"version 1", Record("", 1, {0x21}), 0x21},
      {"version 2: flags, then the word", Record("", 2, {0xFFFF, 0x06}), 0x06},
      {"version 3", Record("", 3, {0x1, 0x02}), 0x02},
      {"version 4", Record("", 4, {0x1, 0x04, 0, 0}), 0x04},
      {"version 5", Record("", 5, {0x11, 0x27, 0, 0, 0, 0}), 0x27},
      {"the record over the text", Record("0x20", 5, {0x1, 0x01}), 0x01},
      {"an odd text pads to 2", Record("0x2", 1, {0x04}), 0x04},
      {"valid-flags without 0x1: the text", Record("0x20", 5, {0x10, 0x07}), 0x20},
      {"valid-flags without 0x1 and no text", Record("", 5, {0x10, 0x07}), std::nullopt},
      {"an unknown version: the text", Record("0x2", 6, {0x1, 0x07}), 0x2},
      {"version 0", Record("", 0, {0x1, 0x07}), std::nullopt},
      {"level not the version", Record("0x4", 5, {0x1, 0x07}, 4), 0x4},
      {"cut in the word: the text", Record("0x20", 5, {0x1, 0x07}).substr(0, 15), 0x20},
      {"cut in the version", Record("", 3, {0x1, 0x07}).substr(0, 3), std::nullopt},
      {"a NUL alone", std::string("\0"sv), std::nullopt},
  };
  for (const Case& c : cases) {
    uint32_t attributes = 0xDEADBEEF;
    const bool taken = host::ParseDosAttrib(c.Value, attributes);
    EXPECT_EQ(taken, c.Attributes.has_value()) << c.What;
    EXPECT_EQ(attributes, c.Attributes.value_or(0xDEADBEEF)) << c.What;
  }
}

}  // namespace
