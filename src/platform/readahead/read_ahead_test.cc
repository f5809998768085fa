// Walks with the read-ahead's workers, on either host: the walk sees the
// same entries in the same order with any number of workers, while its own
// thread changes the tree under them; what is read ahead stays within the
// window; workers never check for a break; and the walk counts everything
// where threads or descriptors run short.
#include "platform/readahead/read_ahead_testing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos_fixture.h"

namespace {

// A walk as the tally makes it, writing down every entry it is given. At a
// directory entry that `changes` names, the change is made after the entry
// was delivered and before the walk enters it: the point at which a
// directory read ahead may already be stale. `each`, when given, is called at
// every entry with its path, from the walk's side.
class Recorder {
 public:
  explicit Recorder(std::map<std::string, std::function<void()>> changes,
                    std::function<void(const std::string&)> each = {})
      : changes_(std::move(changes)), each_(std::move(each)) {}
  std::vector<std::string> Walk(const std::string& directory) {
    ExpectWalk(DirectoryBit);
    Visit(directory);
    workers_ = ReadAheadWorkers();
    ExpectWalk(0);
    return seen_;
  }
  unsigned Workers() const { return workers_; }

 private:
  void Visit(const std::string& directory) {
    SearchRecord entry;
    FindFirstEntry(directory + "*.*", AnyFile, entry);
    while (SearchStatus == 0) {
      char line[64];
      std::snprintf(line, sizeof line, " %02X %08X %lld", entry.Attr, entry.Time, static_cast<long long>(entry.Size));
      seen_.push_back(directory + entry.Name + line);
      if (each_) each_(directory + entry.Name);
      if (entry.Attr == DirectoryBit && entry.Name[0] != '.') {
        const auto change = changes_.find(entry.Name);
        if (change != changes_.end()) change->second();
        Visit(directory + entry.Name + "\\");
      }
      FindNextEntry(entry);
    }
  }

  std::map<std::string, std::function<void()>> changes_;
  std::function<void(const std::string&)> each_;
  std::vector<std::string> seen_;
  unsigned workers_ = 0;
};

// Every run makes its tree anew: its times are set to one instant, so that
// the entries' times are the same whenever each run made them.
constexpr int64_t Made = 1'500'000'000;

void SettleTimes(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) SetModifyTime(path, Made);
}

// `count` empty files f0, f1, ... in the new directory `path`.
void MakeWideDirectory(const std::string& path, int count) {
  MakeDirectory(path);
  for (int i = 0; i < count; ++i) WriteHostFile(path + "/f" + std::to_string(i), "");
}

// Waits until `done`, which other threads make true; false when they have not
// in a long while.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done())
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// A break is pending all through the walk: every check sees it. The console
// would end the run there; this one notes how often it was called and how
// often off the walk's thread, where no break check may run.
std::thread::id WalkThreadId;
std::atomic<int> BreakChecks{0}, BreakChecksOffTheWalk{0};

void PendingBreak() {
  ++BreakChecks;
  if (std::this_thread::get_id() != WalkThreadId) ++BreakChecksOffTheWalk;
}

class ReadAheadTest : public DosTreeTest {
 protected:
  void TearDown() override {
    UseReadAheadWorkers(-1);
    DosTreeTest::TearDown();
  }

  std::string Tree(const std::string& relative) const { return Host("t/" + relative); }

  // Deep, wide (several slices, subdirectories among them) and ordinary
  // parts, and the directories the changes below act on.
  void MakeTree() {
    std::string deep = Tree("deep");
    Directory(deep);
    for (int level = 0; level < 40; ++level) {
      deep += "/level" + std::to_string(level);
      Directory(deep);
      File(deep + "/file.txt", std::string(size_t(level), 'x'));
    }
    Directory(Tree("wide"));
    for (int i = 0; i < 1500; ++i) {
      const std::string name = Tree("wide/entry" + std::to_string(i));
      if (i % 37 == 0) {
        Directory(name);
        File(name + "/inner.dat", std::to_string(i));
      } else {
        File(name + ".txt", std::string(size_t(i % 7), 'y'));
      }
    }
    for (const char* name : {"vanish", "swap", "replace", "grow", "lock", "plain"}) {
      Directory(Tree(name));
      Directory(Tree(std::string(name) + "/sub"));
      File(Tree(std::string(name) + "/a.txt"), "aa");
      File(Tree(std::string(name) + "/sub/b.txt"), "bbb");
    }
    Directory(Tree("elsewhere"));
    SetMode(Tree("elsewhere"), 0700);
    SettleTimes(made_);
    SetModifyTime(Host("t"), Made);
    SetModifyTime(Root, Made);
  }

  std::map<std::string, std::function<void()>> Changes() {
    return {
        {"VANISH", [this] { RemoveTree(Tree("vanish")); }},
        {"SWAP",
         [this] {
           RenameEntry(Tree("swap"), Tree("elsewhere/swapped"));
           MakeLink("plain", Tree("swap"));
         }},
        {"REPLACE",
         [this] {
           RenameEntry(Tree("replace"), Tree("elsewhere/replaced"));
           MakeDirectory(Tree("replace"));
           WriteHostFile(Tree("replace/new.txt"), "new!");
           SettleTimes({Tree("replace/new.txt"), Tree("replace")});
         }},
        {"GROW",
         [this] {
           WriteHostFile(Tree("grow/late.txt"), "late");
           SettleTimes({Tree("grow/late.txt"), Tree("grow")});
         }},
        {"LOCK", [this] { SetMode(Tree("lock"), 0); }},
    };
  }

  // `count` directories of `files` files each, a few slices wide.
  void MakeShallowTree(int count, int files) {
    MakeDirectory(Host("t"));
    for (int d = 0; d < count; ++d) MakeWideDirectory(Tree("d" + std::to_string(d)), files);
  }

  std::vector<std::string> WalkWith(int workers) {
    if (!made_.empty()) {
      SetMode(Tree("lock"), 0755);
      RemoveTree(Host("t"));
      made_.clear();
    }
    MakeDirectory(Host("t"));
    MakeTree();
    UseReadAheadWorkers(workers);
    ForgetFinishedListings();
    Recorder recorder(Changes());
    std::vector<std::string> seen = recorder.Walk("C:\\T\\");
    if (workers > 0) {
      EXPECT_EQ(recorder.Workers(), unsigned(workers));
    }
    EXPECT_EQ(ReadAheadWorkers(), 0u);  // the end of the walk ended them
    EXPECT_EQ(HeldAhead(), ReadAheadHeld{}) << "with " << workers << " workers";
    return seen;
  }

 private:
  // Every entry made, so that its time is set to Made.
  void Directory(const std::string& path) {
    MakeDirectory(path);
    made_.push_back(path);
  }
  void File(const std::string& path, const std::string& content) {
    WriteHostFile(path, content);
    made_.push_back(path);
  }

  std::vector<std::string> made_;
};

TEST_F(ReadAheadTest, TheWalkSeesTheSameEntriesInTheSameOrderWithAnyNumberOfWorkers) {
  const std::vector<std::string> alone = WalkWith(0);
  ASSERT_GT(alone.size(), 1700u);
  for (int workers : {1, 2, 8}) {
    const std::vector<std::string> seen = WalkWith(workers);
    EXPECT_EQ(seen, alone) << "with " << workers << " workers";
  }
  // The changes reached the walk as they would reach one without workers.
  const auto has = [&](const std::string& line) {
    for (const std::string& s : alone)
      if (s.rfind(line, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("C:\\T\\GROW\\LATE.TXT "));
  EXPECT_TRUE(has("C:\\T\\PLAIN\\SUB\\B.TXT "));
  for (const char* gone : {"REPLACE\\A.TXT", "REPLACE\\NEW.TXT", "SWAP\\A.TXT", "VANISH\\A.TXT"})
    EXPECT_FALSE(has(std::string("C:\\T\\") + gone + " ")) << gone;
  // Where permissions bind the tests' user, a directory of mode 0 is read by none.
  EXPECT_EQ(has("C:\\T\\LOCK\\A.TXT "), !PermissionsBindTheTests());
}

TEST_F(ReadAheadTest, WorkersHoldNoMoreThanTheWindowWhereDirectoriesAreLargerThanIt) {
  // Each sibling is larger than the window, for names and for facts: no
  // worker may list one whole, so the walk lists each itself, and what is
  // held ahead of it stays within the window. Between two entries the walk is
  // listing nothing itself, so the window is all there is, but for the slice
  // the walk is in in each of the two directories on its path (T and one
  // sibling).
  constexpr int Siblings = 2;
  constexpr int Files = int(std::max(ReadAheadWindow::Names, ReadAheadWindow::Facts) * 3 / 2);
  MakeDirectory(Host("t"));
  for (int d = 0; d < Siblings; ++d) MakeWideDirectory(Tree("d" + std::to_string(d)), Files);
  UseReadAheadWorkers(4);
  ReadAheadHeld most;
  const auto sample = [&] {
    const ReadAheadHeld now = HeldAhead();
    most = {std::max(most.Names, now.Names), std::max(most.Facts, now.Facts), std::max(most.Scans, now.Scans)};
  };
  Recorder recorder({}, [&](const std::string& path) {
    sample();
    if (path != "C:\\T\\D0\\F0") return;
    // The walk stays at its first file until the workers have filled the
    // window of facts, and a moment longer: they go no further.
    EXPECT_TRUE(WaitFor([] {
      return HeldAhead().Facts >= ReadAheadWindow::Facts - int64_t(ReadAheadWindow::SliceEntries);
    })) << "the workers did not fill the window";
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sample();
    }
  });
  const std::vector<std::string> seen = recorder.Walk("C:\\T\\");
  EXPECT_EQ(recorder.Workers(), 4u);
  EXPECT_EQ(seen.size(), size_t(2 + Siblings + Siblings * (2 + Files)));
  EXPECT_LE(most.Names, ReadAheadWindow::Names);
  EXPECT_LE(most.Facts, ReadAheadWindow::Facts + 2 * int64_t(ReadAheadWindow::SliceEntries));
  EXPECT_GT(most.Facts, 0) << "nothing was read ahead";
  EXPECT_EQ(HeldAhead(), ReadAheadHeld{});
}

TEST_F(ReadAheadTest, WorkersNamingWideDirectoriesNeverCheckForABreak) {
  // Wider than the namer's break interval (4,096 names) and narrower than
  // the window, so that workers list and name them ahead of the walk.
  constexpr int Wide = 3, Files = 5000;
  static_assert(Files < ReadAheadWindow::Names);
  MakeDirectory(Host("t"));
  std::map<std::string, std::function<void()>> waits;
  for (int d = 0; d < Wide; ++d) {
    MakeWideDirectory(Tree("w" + std::to_string(d)), Files);
    // Before the walk enters it, a worker has listed it: it is in the window,
    // the only thing there, and this thread, waiting here, cannot have.
    waits["W" + std::to_string(d)] = [] {
      EXPECT_TRUE(WaitFor([] { return HeldAhead().Names >= Files; })) << "no worker listed it ahead";
    };
  }
  Services = StartDosServices({PendingBreak, nullptr, nullptr});
  UseWorkingDirectory("");  // the new world maps C: afresh
  UseReadAheadWorkers(4);
  WalkThreadId = std::this_thread::get_id();
  BreakChecks = 0;
  BreakChecksOffTheWalk = 0;
  Recorder recorder(waits);
  const std::vector<std::string> seen = recorder.Walk("C:\\T\\");
  EXPECT_EQ(recorder.Workers(), 4u);
  EXPECT_EQ(seen.size(), size_t(2 + Wide + Wide * (2 + Files)));
  EXPECT_GT(BreakChecks.load(), 0);
  EXPECT_EQ(BreakChecksOffTheWalk.load(), 0);
}

TEST_F(ReadAheadTest, APoolThatGrowsAndShrinksSeesTheSameAndHoldsNothingAtTheEnd) {
  // The pool grows only while none of its workers sleeps. On a machine in
  // memory each task takes microseconds: on a loaded machine two workers may
  // take turns (one sleeping while the other works) until the window is
  // full, and the pool never grows (3 runs in 120 with 30 at once).
  if (!HostTreesAreReal()) GTEST_SKIP() << "tasks told in microseconds need not keep every worker busy";
  MakeShallowTree(12, 700);
  UseReadAheadWorkers(0);
  const std::vector<std::string> alone = Recorder({}).Walk("C:\\T\\");
  // Every task counts as waiting: the pool grows as far as it may while all
  // its workers are busy. The walk stays at one entry until a worker it grew
  // by has found nothing more to do and ended.
  UseGrowingReadAhead(2, 24, true);
  ReadAheadGrowth whilePaused;
  Recorder recorder({}, [&](const std::string& path) {
    if (path != "C:\\T\\D3\\F0") return;
    EXPECT_TRUE(WaitFor([] { return GrowthOfReadAhead().Shrunk > 0; })) << "no worker ended before the walk";
    whilePaused = GrowthOfReadAhead();
  });
  EXPECT_EQ(recorder.Walk("C:\\T\\"), alone);
  EXPECT_EQ(recorder.Workers(), 2u);
  EXPECT_GT(whilePaused.Grown, 0u);
  EXPECT_LE(GrowthOfReadAhead().Grown, 22u + GrowthOfReadAhead().Shrunk);
  EXPECT_EQ(ReadAheadWorkers(), 0u);
  EXPECT_EQ(HeldAhead(), ReadAheadHeld{});
}

TEST_F(ReadAheadTest, TheWalkCountsEverythingWhereThreadsOrDescriptorsRunShort) {
  MakeShallowTree(6, 600);
  UseReadAheadWorkers(0);
  const size_t all = Recorder({}).Walk("C:\\T\\").size();
  ASSERT_EQ(all, size_t(2 + 6 + 6 * (2 + 600)));
  const auto walk = [&] {
    UseGrowingReadAhead(4, 32, true);
    const bool whole = Recorder({}).Walk("C:\\T\\").size() == all;
    return whole && HeldAhead() == ReadAheadHeld{};
  };
  // A few threads at most: the pool starts fewer than it asks for and grows
  // by none.
  EXPECT_TRUE(WithThreadLimit(3, walk));
  // A few descriptors: fewer directories are open ahead of the walk, or none.
  // (Not under AddressSanitizer on a real host: its runtime probes memory
  // through a pipe of its own, which such a limit leaves it without.)
#ifdef __SANITIZE_ADDRESS__
  if (HostTreesAreReal()) return;
#endif
  for (unsigned most : {12u, 20u, 40u}) EXPECT_TRUE(WithOpenFileLimit(most, walk)) << most << " descriptors";
}

// A directory of a few files is told by the walk alone; one that holds a
// directory, or more entries than a slice, has its workers as before.
TEST_F(ReadAheadTest, OnlyADirectoryThatNeedsThemStartsWorkers) {
  MakeDirectory(Host("t"));
  MakeWideDirectory(Tree("few"), 3);
  MakeWideDirectory(Tree("slices"), 300);
  MakeWideDirectory(Tree("parent"), 3);
  MakeWideDirectory(Tree("parent/child"), 2);
  MakeDirectory(Tree("empty"));
  const struct {
    const char* Walked;
    size_t Entries;  // with "." and ".."
    unsigned Workers;
  } cases[] = {
      {"C:\\T\\FEW\\", 5, 0},          {"C:\\T\\EMPTY\\", 2, 0},
      {"C:\\T\\SLICES\\", 302, 2},     {"C:\\T\\PARENT\\", 6 + 4, 2},
      {"C:\\T\\PARENT\\CHILD\\", 4, 0},
  };
  for (const auto& c : cases) {
    UseReadAheadWorkers(2);
    ForgetFinishedListings();
    Recorder recorder({});
    EXPECT_EQ(recorder.Walk(c.Walked).size(), c.Entries) << c.Walked;
    EXPECT_EQ(recorder.Workers(), c.Workers) << c.Walked;
    EXPECT_EQ(HeldAhead(), ReadAheadHeld{}) << c.Walked;
  }
}

}  // namespace
