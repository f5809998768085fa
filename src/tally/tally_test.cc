#include "tally/tally.h"

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace {

// What a tally adds up, one field per counter.
struct Counts {
  int64_t Bytes = 0;
  uint64_t SubDirectories = 0, Files = 0, System = 0, ReadOnly = 0, Hidden = 0;
  bool operator==(const Counts&) const = default;
};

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

TEST_F(TallyTest, AnEmptyDirectoryAddsNothingAndShowsNoProgress) {
  MakeDirectory(Host("empty"));
  ClearScreen();
  TallyDirectory("C:\\EMPTY");
  EXPECT_EQ(Totals(), Counts{});
  EXPECT_EQ(ScreenRowText(2), "");
}

TEST_F(TallyTest, AttributeClassesAreCountedPerFile) {
  WriteHostFile(Host("plain.txt"), "12345");
  WriteHostFile(Host(".all"), "123");      // hidden and, below, read-only
  chmod(Host(".all").c_str(), 0444);
  mkfifo(Host(".fifo").c_str(), 0644);     // system and hidden
  WriteHostFile(Host("empty"), "");
  TallyDirectory("C:\\");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 8, .Files = 4, .System = 1, .ReadOnly = 1, .Hidden = 2}));
}

TEST_F(TallyTest, OnlyPlainDirectoriesAreEnteredAndCounted) {
  MakeDirectory(Host("sub"));
  MakeDirectory(Host("sub/deeper"));
  WriteHostFile(Host("sub/deeper/f"), "1");
  MakeDirectory(Host(".hidden"));          // 12h
  WriteHostFile(Host(".hidden/f"), "22");
  MakeDirectory(Host("locked"));           // 10h: a read-only directory is walked
  WriteHostFile(Host("locked/f"), "333");
  chmod(Host("locked").c_str(), 0555);
  symlink("sub", Host("link").c_str());  // 50h: neither a file nor entered
  symlink("sub/deeper/f", Host("flink").c_str());  // 40h: a file of size 0
  TallyDirectory("C:\\");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 4, .SubDirectories = 3, .Files = 3}));
  chmod(Host("locked").c_str(), 0755);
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
  TallyDirectory("");
  EXPECT_EQ(Totals(), (Counts{.Bytes = 7, .SubDirectories = 1, .Files = 3}));
}

TEST_F(TallyTest, SizesPast32BitsAddUp) {
  for (const char* name : {"big1", "big2"}) {
    const int fd = open(Host(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, int64_t(5) << 30), 0);  // sparse
    close(fd);
  }
  TallyDirectory("C:\\");
  EXPECT_EQ(TallyCounters.TotalBytes, int64_t(10) << 30);
}

// Builds `depth` nested directories "d" with one file at the bottom.
void MakeDeepTree(const std::string& root, int depth) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth; ++i) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(openat(fd, "bottom", O_WRONLY | O_CREAT, 0644));
  close(fd);
}

TEST_F(TallyTest, ATreeFarDeeperThanPathMaxIsCountedCompletely) {
  MakeDeepTree(Root, 3000);
  TallyDirectory("C:\\");
  EXPECT_EQ(TallyCounters.SubdirCount, 3000u);
  EXPECT_EQ(TallyCounters.FileCount, 1u);
}

TEST_F(TallyTest, ATreeDeeperThanTheOpenFileLimitIsCountedCompletely) {
  MakeDeepTree(Root, 1200);
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit = {200, 200};
    setrlimit(RLIMIT_NOFILE, &limit);
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    _exit(TallyCounters.SubdirCount == 1200 && TallyCounters.FileCount == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TallyTest, AnUnreadableDirectoryIsSkipped) {
  MakeDirectory(Host("open"));
  WriteHostFile(Host("open/f"), "1");
  MakeDirectory(Host("closed"));
  WriteHostFile(Host("closed/f"), "22");
  chmod(Host("closed").c_str(), 0200);  // still writable by its owner: not read-only
  const pid_t child = fork();
  if (child == 0) {
    // Root reads everything: look as an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    _exit(TallyCounters.FileCount == 1 && TallyCounters.SubdirCount == 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(Host("closed").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

}  // namespace
