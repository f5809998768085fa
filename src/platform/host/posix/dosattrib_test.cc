#include "platform/host/posix/dosattrib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(DosAttribText, TakesZeroXAndOneToEightHexDigitsThenANulOrTheEnd) {
  struct Case {
    std::string_view Value;
    std::optional<uint32_t> Attributes;  // none when refused
  };
  const Case cases[] = {
      {"0x20", 0x20},
      {"0X20", 0x20},
      {"0x0", 0},
      {"0x1", 1},
      {"0xfF", 0xFF},
      {"0xAbCdEf12", 0xABCDEF12},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"0x00000021", 0x21},
      {"0x22\0"sv, 0x22},
      {"0x22\0\x03\x00\x01\xFF"sv, 0x22},  // Samba's binary record after the NUL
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
    uint32_t attributes = 0xDEADBEEF;
    const bool taken = host::ParseDosAttribText(c.Value, attributes);
    EXPECT_EQ(taken, c.Attributes.has_value()) << testing::PrintToString(c.Value);
    EXPECT_EQ(attributes, c.Attributes.value_or(0xDEADBEEF)) << testing::PrintToString(c.Value);
  }
}

}  // namespace
