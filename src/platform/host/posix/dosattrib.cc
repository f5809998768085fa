#include "platform/host/posix/dosattrib.h"

#include <charconv>

namespace host {

bool ParseDosAttribText(std::string_view value, uint32_t& attributes) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  if (value.size() < 3 || value.size() > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  // from_chars takes no prefix, sign or space, so the digits must reach the
  // end; eight of them cannot overflow.
  const char* const end = value.data() + value.size();
  uint32_t word;
  const auto [stop, error] = std::from_chars(value.data() + 2, end, word, 16);
  if (error != std::errc() || stop != end) return false;
  attributes = word;
  return true;
}

}  // namespace host
