#include "platform/host/posix/dosattrib.h"

namespace host {

bool ParseDosAttribText(std::string_view value, uint32_t& attributes) {
  const size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  if (value.size() < 3 || value.size() > 10 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  uint32_t word = 0;
  for (char c : value.substr(2)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    word = (word << 4) | uint32_t(digit);
  }
  attributes = word;
  return true;
}

}  // namespace host
