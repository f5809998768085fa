/*
 * Runs TallyDirectory over small trees built on the host and compares TallyCounters with totals
 * worked out by hand. The fixture maps the temporary tree as drive C: and zeroes the counters,
 * since a tally adds to what is there. The cases cover which entries count, the progress line on
 * row 2, very deep trees and directories that cannot be read. Tests that take permissions away
 * give them back at the end, so that the tree can be removed.
 */
#include "tally/tally.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "dos_fixture.h"

namespace {

// What a tally adds up, one field per counter.
struct Counts {
  int64_t Bytes = 0;
  uint64_t SubDirectories = 0, Files = 0, System = 0, ReadOnly = 0, Hidden = 0;
  bool operator==(const Counts&) const = default;
};

// Lets a failed EXPECT_EQ print the counters by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{bytes " << c.Bytes << ", sub-directories " << c.SubDirectories << ", files " << c.Files
             << ", system " << c.System << ", read-only " << c.ReadOnly << ", hidden " << c.Hidden << "}";
}

class TallyTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    TallyCounters = TallyRecord{};
  }
  Counts Totals() const {
    const TallyRecord& t = TallyCounters;
    return {.Bytes = t.TotalBytes,
            .SubDirectories = t.SubdirCount,
            .Files = t.FileCount,
            .System = t.SystemCount,
            .ReadOnly = t.ReadOnlyCount,
            .Hidden = t.HiddenCount};
  }
};

// The progress line is drawn only for files, so a walk that meets none leaves row 2 blank.
TEST_F(TallyTest, AnEmptyDirectoryAddsNothingAndShowsNoProgress) {
  MakeDirectory(Host("empty"));
  ClearScreen();
  TallyDirectory("C:\\EMPTY");
  EXPECT_EQ(Totals(), Counts{});
  EXPECT_EQ(ScreenRowText(2), "");
}

// The classes overlap: .all is both read-only and hidden, .fifo both system and hidden, yet each
// is one file. The bytes are 5 + 3, the fifo adding none.
TEST_F(TallyTest, AttributeClassesAreCountedPerFile) {
  WriteHostFile(Host("plain.txt"), "12345");
  WriteHostFile(Host(".all"), "123");      // hidden and, below, read-only
  SetMode(Host(".all"), 0444);
  MakeFifo(Host(".fifo"));                 // system and hidden
  WriteHostFile(Host("empty"), "");
  TallyDirectory("C:\\");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 8, .Files = 4, .System = 1, .ReadOnly = 1, .Hidden = 2}));
}

// The walk enters an entry only if its attribute is exactly 10h. So .hidden is skipped with its 2
// bytes, and link is neither entered nor counted as a file, having the directory bit. That leaves
// sub, deeper and locked, and 1 + 3 + 0 bytes in three files.
TEST_F(TallyTest, OnlyPlainDirectoriesAreEnteredAndCounted) {
  MakeDirectory(Host("sub"));
  MakeDirectory(Host("sub/deeper"));
  WriteHostFile(Host("sub/deeper/f"), "1");
  MakeDirectory(Host(".hidden"));          // 12h
  WriteHostFile(Host(".hidden/f"), "22");
  MakeDirectory(Host("locked"));           // 10h: a read-only directory is walked
  WriteHostFile(Host("locked/f"), "333");
  SetMode(Host("locked"), 0555);
  MakeLink("sub", Host("link"));           // 50h: neither a file nor entered
  MakeLink("sub/deeper/f", Host("flink"));  // 40h: a file of size 0
  TallyDirectory("C:\\");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 4, .SubDirectories = 3, .Files = 3}));
  SetMode(Host("locked"), 0755);
}

TEST_F(TallyTest, ProgressShowsTheLastFileOnRowTwoAndNeverWraps) {
  MakeDirectory(Host("sub"));
  WriteHostFile(Host("sub/a.txt"), "");
  WriteHostFile(Host("sub/b.txt"), "");
  ClearScreen();
  TallyDirectory("C:\\SUB");
  EXPECT_EQ(ScreenRowText(2), "C:\\SUB\\B.TXT");
  std::string host = Host("deep");
  MakeDirectory(host);
  for (int i = 0; i < 10; ++i) {
    host += "/directory" + std::to_string(i);
    MakeDirectory(host);
  }
  WriteHostFile(host + "/last.txt", "");
  TallyDirectory("C:\\DEEP\\");
  const std::string shown = "C:\\DEEP\\DIRECT~1\\DIRECT~1\\DIRECT~1\\DIRECT~1\\DIRECT~1\\DIRECT~1\\DIRECT~1\\DIRECT~1";
  EXPECT_EQ(ScreenRowText(2), shown.substr(0, 79));
  EXPECT_EQ(ScreenRowText(3), "");
  // Both walks add up: two files in SUB and one in DEEP.
  EXPECT_EQ(TallyCounters.FileCount, 3u);
  EXPECT_EQ(TallyCounters.SubdirCount, 10u);
}

TEST_F(TallyTest, ASecondCallAddsToTheTotals) {
  WriteHostFile(Host("f"), "12");
  TallyDirectory("C:\\");
  TallyDirectory("C:\\");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 4, .Files = 2}));
}

TEST_F(TallyTest, RelativeAndEmptyDirectoryTexts) {
  MakeDirectory(Host("sub"));
  WriteHostFile(Host("sub/f"), "123");
  WriteHostFile(Host("top"), "1");
  TallyDirectory("SUB");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 3, .Files = 1}));
  // The empty text stays without a backslash, which would make it the root. This walk finds 1 + 3
  // bytes in two files and enters SUB, on top of the 3 bytes and one file from before.
  TallyDirectory("");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 7, .SubDirectories = 1, .Files = 3}));
}

TEST_F(TallyTest, SizesPast32BitsAddUp) {
  // 5 GiB each, so even a single size does not fit in 32 bits. The files are sparse and need
  // hardly any disk space.
  for (const char* name : {"big1", "big2"}) WriteSparseFile(Host(name), int64_t(5) << 30);
  TallyDirectory("C:\\");
  EXPECT_EQ(TallyCounters.TotalBytes, int64_t(10) << 30);
}

// Builds `depth` nested directories "d" with one file at the bottom.
void MakeDeepTree(const std::string& root, int depth) {
  MakeDirectoryChain(root, depth, [](int) { return std::string("d"); }, "bottom", "");
}

// Each level adds two characters, "d" and a separator, so 3000 levels give a path of some 6000,
// past Linux's limit of 4096. The recursion is as deep, which is why the walk runs on the deep
// stack.
TEST_F(TallyTest, ATreeFarDeeperThanPathMaxIsCountedCompletely) {
  MakeDeepTree(Root, 3000);
  TallyDirectory("C:\\");
  EXPECT_EQ(TallyCounters.SubdirCount, 3000u);
  EXPECT_EQ(TallyCounters.FileCount, 1u);
}

// With 200 open files allowed for 1200 levels, the walk cannot keep a directory open at each level
// it is in.
TEST_F(TallyTest, ATreeDeeperThanTheOpenFileLimitIsCountedCompletely) {
  MakeDeepTree(Root, 1200);
  EXPECT_TRUE(WithOpenFileLimit(200, [] {
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    return TallyCounters.SubdirCount == 1200 && TallyCounters.FileCount == 1;
  }));
}

TEST_F(TallyTest, AnUnreadableDirectoryIsSkipped) {
  MakeDirectory(Host("open"));
  WriteHostFile(Host("open/f"), "1");
  MakeDirectory(Host("closed"));
  WriteHostFile(Host("closed/f"), "22");
  SetMode(Host("closed"), 0200);  // still writable by its owner: not read-only
  // Root reads everything: look as an ordinary user.
  EXPECT_TRUE(AsOrdinaryUser([] {
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    // The closed directory counts as a sub-directory because the counter goes up before the walk
    // enters it. Its search then fails and ends that level only; the parent's next search sets
    // SearchStatus anew.
    return TallyCounters.FileCount == 1 && TallyCounters.SubdirCount == 2;
  }));
  SetMode(Host("closed"), 0755);
}

}  // namespace

namespace {

// The owner's read and search permissions decide what a walk sees: a
// directory that can be searched but not listed adds nothing, and neither
// does one that can be listed but not searched (its entries cannot be told).
TEST_F(TallyTest, DirectoriesThatCannotBeListedOrSearchedAddNothing) {
  WriteHostFile(Host("top"), "1");
  // 0311 lets the owner search but not list, 0600 list but not search. Both directories are
  // counted themselves, but neither f nor sub inside them, so only top's single byte remains.
  for (const auto& [name, mode] : {std::pair{"unlistable", 0311u}, {"unsearchable", 0600u}}) {
    MakeDirectory(Host(name));
    WriteHostFile(Host(name) + "/f", "22");
    MakeDirectory(Host(name) + "/sub");
    WriteHostFile(Host(name) + "/sub/g", "333");
    SetMode(Host(name), mode);
  }
  EXPECT_TRUE(AsOrdinaryUser([] {
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    return TallyCounters.FileCount == 1 && TallyCounters.TotalBytes == 1 && TallyCounters.SubdirCount == 2;
  }));
  for (const char* name : {"unlistable", "unsearchable"}) SetMode(Host(name), 0755);
}

}  // namespace
