#include "platform/host/posix/dosattrib.h"

#include <charconv>
#include <cstddef>

namespace host {

namespace {

// "0x" and 1 to 8 hexadecimal digits, all of `text`.
bool ParseText(std::string_view text, uint32_t& attributes) {
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || text[1] != 'x') return false;
  // from_chars takes no prefix, sign or space, so the digits must reach the
  // end; eight of them cannot overflow.
  const char* const end = text.data() + text.size();
  uint32_t word;
  const auto [stop, error] = std::from_chars(text.data() + 2, end, word, 16);
  if (error != std::errc() || stop != end) return false;
  attributes = word;
  return true;
}

bool ReadLittle16(std::string_view value, size_t at, uint32_t& out) {
  if (at + 2 > value.size()) return false;
  out = uint32_t(uint8_t(value[at])) | uint32_t(uint8_t(value[at + 1])) << 8;
  return true;
}

bool ReadLittle32(std::string_view value, size_t at, uint32_t& out) {
  if (at + 4 > value.size()) return false;
  out = 0;
  for (size_t i = 0; i < 4; ++i) out |= uint32_t(uint8_t(value[at + i])) << (8 * i);
  return true;
}

// Samba's record, starting at `at` (after the text's NUL).
bool ParseRecord(std::string_view value, size_t at, uint32_t& attributes) {
  at = (at + 1) & ~size_t(1);
  uint32_t version, level;
  if (!ReadLittle16(value, at, version) || !ReadLittle16(value, at + 2, level) || level != version) return false;
  at = (at + 4 + 3) & ~size_t(3);
  uint32_t first, word;
  switch (version) {
    case 1:
      return ReadLittle32(value, at, attributes);
    case 2:
      return ReadLittle32(value, at + 4, attributes);
    case 3:
    case 4:
    case 5:
      if (!ReadLittle32(value, at, first) || !ReadLittle32(value, at + 4, word) || !(first & 0x1)) return false;
      attributes = word;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ParseDosAttrib(std::string_view value, uint32_t& attributes) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos && ParseRecord(value, nul + 1, attributes)) return true;
  return ParseText(value.substr(0, nul), attributes);
}

}  // namespace host
