#include "platform/console/real_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

#include "test_tree.h"

namespace {

struct RealCase {
  long double Value;
  int Width, Decimals;
  const char* Text;
};

TEST(FormatRealTest, TiesRoundUpAndNegativesKeepTheirSign) {
  const RealCase cases[] = {
      {0.125L, 3, 2, "0.13"},              // a tie rounds up, not to even
      {1152 / 1024.0L, 3, 2, "1.13"},      // 1.125
      {1023.999L, 3, 2, "1024.00"},        // carry into the integer part
      {1048575 / 1024.0L, 3, 2, "1024.00"},
      {-1 / 1024.0L, 3, 2, "-0.00"},       // a negative value never loses its "-"
      {-1 / 1048576.0L, 3, 2, "-0.00"},
      {1.5625L, 1, 3, "1.563"},
      {0.0025L, 1, 3, "0.003"},
      {-1.5625L, 1, 3, "-1.563"},
      {100.0L / 3, 1, 3, "33.333"},
      {-500.0L, 1, 3, "-500.000"},
      {0.0L, 3, 2, "0.00"},
      {0.0L, 1, 3, "0.000"},
      {5.0L, 8, 2, "    5.00"},            // right-aligned in the width
      {123456.0L, 3, 2, "123456.00"},      // never cut
      {2.5L, 1, 0, "3"},
      {0.4L, 1, 0, "0"},
      {9.9996L, 1, 3, "10.000"},
      // 1.005 is stored just below the tie; at 18 digits it is the tie.
      {1.005L, 1, 2, "1.01"},
      {5368709120.0L / 1024, 3, 2, "5242880.00"},  // a 5 GiB file
      {17592186044416.0L / 1048576, 3, 2, "16777216.00"},  // a 16 TiB drive
  };
  for (const RealCase& c : cases) EXPECT_EQ(FormatReal(c.Value, c.Width, c.Decimals), c.Text) << double(c.Value);
}

// Checks many quotients against Python's decimal module, fed the exact binary
// value of each long double as an integer significand and a power of two.
TEST(FormatRealTest, AgreesWithAnExactDecimalReference) {
  if (!HostTreesAreReal()) GTEST_SKIP() << "Python reads the cases from a file of the real host";
  if (std::system("/usr/bin/python3 -c 'import decimal' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  const std::string dir = MakeTempDirectory();
  const std::string cases = dir + "/cases.txt";
  FILE* out = std::fopen(cases.c_str(), "w");
  ASSERT_TRUE(out);
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 20000; ++i) {
    const int64_t a = int64_t(random() % 2000000001) - 1000000000;
    int64_t b;
    switch (i % 4) {
      case 0: b = int64_t(1) << (random() % 24); break;   // exact ties are common
      case 1: b = 1000 * int64_t(1 + random() % 1000); break;
      default: b = int64_t(1 + random() % 100000000); break;
    }
    long double value = static_cast<long double>(a) / b;
    if (i % 8 == 3) value = 1 / ((static_cast<long double>(b) / 100) / (a == 0 ? 1 : a));
    const int decimals = 2 + i % 2;
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent);
    const unsigned long long significand = static_cast<unsigned long long>(std::ldexp(fraction, 64));
    std::fprintf(out, "%d %llu %d %d %s\n", value < 0 ? 1 : 0, significand, exponent - 64, decimals,
                 FormatReal(value, 1, decimals).c_str());
  }
  std::fclose(out);
  const std::string script = R"(
import sys
from decimal import Decimal, getcontext, ROUND_HALF_EVEN, ROUND_HALF_UP
getcontext().prec = 400
bad = 0
for line in open(sys.argv[1]):
    neg, m, e, d, text = line.split()
    x = Decimal(int(m)) * (Decimal(2) ** int(e))
    if x != 0:
        x = x.quantize(Decimal(1).scaleb(x.adjusted() - 17), rounding=ROUND_HALF_EVEN)
    x = x.quantize(Decimal(1).scaleb(-int(d)), rounding=ROUND_HALF_UP)
    want = ('-' if neg == '1' else '') + format(x, 'f')
    if want != text:
        bad += 1
        if bad < 10: print('mismatch', line.strip(), 'want', want)
sys.exit(1 if bad else 0)
)";
  const std::string scriptPath = dir + "/check.py";
  WriteHostFile(scriptPath, script);
  const int status = std::system(("/usr/bin/python3 " + scriptPath + " " + cases).c_str());
  RemoveTree(dir);
  EXPECT_EQ(status, 0);
}

}  // namespace
