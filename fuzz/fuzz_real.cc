// FormatReal against an exact reference: the value's exact decimal expansion,
// worked out with big integers, then rounded in the two steps by hand.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/real_text.h"

namespace {

// A non-negative integer in base 10^9, least significant limb first.
using Big = std::vector<uint32_t>;

void MultiplySmall(Big& n, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : n) {
    const uint64_t v = uint64_t(limb) * factor + carry;
    limb = uint32_t(v % 1000000000);
    carry = v / 1000000000;
  }
  while (carry) {
    n.push_back(uint32_t(carry % 1000000000));
    carry /= 1000000000;
  }
}

std::string Digits(const Big& n) {
  std::string out = std::to_string(n.back());
  for (size_t i = n.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(n[i]);
    out += std::string(9 - part.size(), '0') + part;
  }
  return out;
}

// Adds one unit at the last digit; the string may grow by one.
void Increment(std::string& digits) {
  int i = int(digits.size()) - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i < 0) digits.insert(digits.begin(), '1');
  else ++digits[i];
}

std::string Reference(long double value, int decimals) {
  const bool negative = value < 0;
  int exponent;
  const long double fraction = std::frexp(std::fabs(value), &exponent);
  const uint64_t significand = uint64_t(std::ldexp(fraction, 64));
  exponent -= 64;  // value = significand * 2^exponent
  Big n = {uint32_t(significand % 1000000000), uint32_t(significand / 1000000000 % 1000000000),
           uint32_t(significand / 1000000000000000000ull)};
  int scale = 0;  // value = n / 10^scale
  for (; exponent > 0; --exponent) MultiplySmall(n, 2);
  for (; exponent < 0; ++exponent, ++scale) MultiplySmall(n, 5);
  std::string digits = Digits(n);
  size_t start = digits.find_first_not_of('0');
  if (start == std::string::npos) digits = "0", scale = 0;
  else digits.erase(0, start);
  // 18 significant digits, ties to even.
  if (digits.size() > 18) {
    const std::string dropped = digits.substr(18);
    digits.resize(18);
    scale -= int(dropped.size());
    const bool above = dropped[0] > '5' || (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    const bool tie = dropped[0] == '5' && !above;
    if (above || (tie && (digits.back() - '0') % 2 == 1)) Increment(digits);
  }
  // Half up at the last decimal: only the first dropped digit counts.
  if (scale > decimals) {
    const size_t drop = size_t(scale - decimals);
    char first = '0';
    std::string kept = "0";
    if (drop < digits.size()) {
      first = digits[digits.size() - drop];
      kept = digits.substr(0, digits.size() - drop);
    } else if (drop == digits.size()) {
      first = digits[0];
    }
    if (first >= '5') Increment(kept);
    digits = kept;
    scale = decimals;
  }
  while (scale < decimals) digits += '0', ++scale;
  if (digits.size() <= size_t(decimals)) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
  std::string out = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) out += "." + digits.substr(digits.size() - decimals);
  return (negative ? "-" : "") + out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return 0;
  long double value = 0;
  std::memcpy(&value, data, 10);
  const int decimals = data[10] % 5;
  if (!std::isfinite(value) || std::fabs(value) > 1e30L || (value != 0 && std::fabs(value) < 1e-30L)) return 0;
  if (FormatReal(value, 1, decimals) != Reference(value, decimals)) std::abort();
  return 0;
}
