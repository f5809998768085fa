// The tally's byte sum at the end of 64 bits, on files as large as the fake
// lets a test make them: it stops at the largest signed value and never
// wraps, and the report's forms show what it holds. On a real disk this
// takes half a million hard links.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "fake_tree.h"
#include "tally/tally.h"

namespace {

constexpr int64_t Largest = std::numeric_limits<int64_t>::max();
constexpr int64_t Half = int64_t(1) << 62;

class TallySumTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    TallyCounters = TallyRecord{};
  }
};

TEST_F(TallySumTest, TheSumStopsAtTheLargestSignedValue) {
  struct Case {
    const char* What;
    std::vector<int64_t> Sizes;  // of files in the tree, the first at its top, the others each a level deeper
    int64_t Total;
  };
  const Case cases[] = {
      {"one file of the largest size", {Largest}, Largest},
      {"exactly the largest", {Largest - 1, 1}, Largest},
      {"2^62 and 2^62 - 1", {Half, Half - 1}, Largest},
      {"one past it", {Largest, 1}, Largest},
      {"2^62 twice", {Half, Half}, Largest},
      {"and more after", {Largest, Largest, 5, 0, 7}, Largest},
      {"below it, exact", {Half, 12345, 678}, Half + 13023},
      {"the small ones first", {1, 2, Largest - 3}, Largest},
      {"the small ones first, one past", {1, 2, Largest - 2}, Largest},
  };
  for (const Case& c : cases) {
    RemoveTree(Host("t"));
    std::string directory = Host("t");
    MakeDirectory(directory);
    for (size_t i = 0; i < c.Sizes.size(); ++i) {
      WriteSparseFile(directory + "/f" + std::to_string(i), c.Sizes[i]);
      directory += "/d";
      MakeDirectory(directory);
    }
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\T");
    EXPECT_EQ(TallyCounters.TotalBytes, c.Total) << c.What;
    EXPECT_EQ(TallyCounters.FileCount, c.Sizes.size()) << c.What;
    EXPECT_EQ(TallyCounters.SubdirCount, c.Sizes.size()) << c.What;
  }
}

// The case of the real disk: one large file under many names.
TEST_F(TallySumTest, HardLinksOfOneLargeFileSaturateTheSum) {
  MakeDirectory(Host("links"));
  WriteSparseFile(Host("links/file"), Half);
  for (int i = 1; i < 3; ++i) MakeHardLink(Host("links/file"), Host("links/name" + std::to_string(i)));
  TallyDirectory("C:\\LINKS");
  EXPECT_EQ(TallyCounters.TotalBytes, Largest);
  EXPECT_EQ(TallyCounters.FileCount, 3u);
}

// The lines of `run` from the first that begins with `first`, `count` of them.
std::vector<std::string> LinesFrom(const ProgramRun& run, const std::string& first, size_t count) {
  const std::vector<std::string> lines = run.Lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(first, 0) == 0)
      return std::vector<std::string>(lines.begin() + std::ptrdiff_t(i),
                                      lines.begin() + std::ptrdiff_t(std::min(lines.size(), i + count)));
  return {"(no line begins with " + first + ")"};
}

// The report of a tree whose sum stopped there: the sizes (the full form
// wraps at the screen's 80 columns), the share of a file in its directory
// and the tree's share of its disk.
TEST_F(TallySumTest, TheReportShowsTheSaturatedSum) {
  MakeDirectory(Host("big"));
  WriteSparseFile(Host("big/half.dat"), Half);
  WriteSparseFile(Host("big/more.dat"), Half);
  WriteSparseFile(Host("big/last.dat"), 1000);
  const std::vector<std::string> saturated = {
      "   Size : 9223372036854775807 bytes (9007199254740992.00 Kb or 8796093022208.00", "Mb)."};
  const ProgramRun directory = RunProgramWith({Host("big")});
  EXPECT_EQ(directory.ExitCode, 0) << directory.Error;
  std::vector<std::string> expected = {" \xE2\x96\xA0 Directory : C:\\TMP\\TAVTEST.1\\BIG\\"};
  expected.insert(expected.end(), saturated.begin(), saturated.end());
  EXPECT_EQ(LinesFrom(directory, expected[0], 3), expected) << directory.Output;
  EXPECT_EQ(LinesFrom(directory, "   Files :", 1), std::vector<std::string>{"   Files : 3;"});
  // 2^63 - 1 bytes on the fake's disk of 4 GiB.
  EXPECT_EQ(LinesFrom(directory, "   Percent to disk :", 1),
            std::vector<std::string>{"   Percent to disk : 214748364800.000 %"});
  const ProgramRun file = RunProgramWith({Host("big/half.dat")});
  EXPECT_EQ(file.ExitCode, 0) << file.Error;
  EXPECT_EQ(LinesFrom(file, "   Size :", 2),
            (std::vector<std::string>{"   Size : 4611686018427387904 bytes (4503599627370496.00 Kb or 4398046511104.00",
                                      "Mb)."}))
      << file.Output;
  EXPECT_EQ(LinesFrom(file, "   Percent to directory :", 1),
            std::vector<std::string>{"   Percent to directory : 50.000 %"});
  expected[0] = " \xE2\x96\xA0 Directory : C:\\TMP\\TAVTEST.1\\BIG\\";
  EXPECT_EQ(LinesFrom(file, expected[0], 3), expected) << file.Output;
}

}  // namespace
