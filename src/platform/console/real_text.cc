// Fixed-notation formatting of extended reals in two rounding steps.
#include "platform/console/real_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int SignificantDigits = 18;

// FormatReal passes only finite magnitudes and decimals of 0 or more.
std::string Unsigned(long double magnitude, int decimals) {
  std::string digits(SignificantDigits, '0');  // digits[0] is worth 10^exponent
  int exponent = 0;
  if (magnitude != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", SignificantDigits - 1, magnitude);
    digits[0] = text[0];
    for (int i = 1; i < SignificantDigits; ++i) digits[i] = text[i + 1];
    // The text is one digit, the point, 17 digits and an "e" at index 19, so the signed exponent
    // starts at index 20: 1234.5 gives "1.23450000000000000e+03" and exponent 3.
    exponent = std::atoi(text + SignificantDigits + 2);
  }
  // Powers outside the 18 digits read as 0: for 0.0025 the exponent is -3, so power 0 gives index
  // -3 and a '0'.
  const auto digitAt = [&](int power) {
    const int index = exponent - power;
    return index >= 0 && index < SignificantDigits ? digits[index] : '0';
  };
  const int top = exponent > 0 ? exponent : 0;
  std::string kept;  // from 10^top down to 10^-decimals
  for (int power = top; power >= -decimals; --power) kept += digitAt(power);
  // 9.9996 at 3 decimals keeps "9999" and sees '6' next; the carry leaves "0000" and puts a '1' in
  // front, so integerLength is taken only afterwards.
  if (digitAt(-decimals - 1) >= '5') {
    int i = int(kept.size()) - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      kept.insert(kept.begin(), '1');
    }
  }
  const size_t integerLength = kept.size() - decimals;
  size_t first = 0;
  while (first + 1 < integerLength && kept[first] == '0') ++first;
  std::string out = kept.substr(first, integerLength - first);
  if (decimals > 0) out += "." + kept.substr(integerLength);
  return out;
}

}  // namespace

std::string FormatReal(long double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string out;
  if (std::isnan(value)) {
    out = "NAN";
  } else if (std::isinf(value)) {
    out = value < 0 ? "-INF" : "INF";
  } else {
    // Negative zero is not below 0 and gets no sign.
    out = (value < 0 ? "-" : "") + Unsigned(std::fabs(value), decimals);
  }
  // Compared as int, so a negative width pads nothing.
  if (int(out.size()) < width) out.insert(0, size_t(width) - out.size(), ' ');
  return out;
}
