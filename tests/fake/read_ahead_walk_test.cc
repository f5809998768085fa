// Walks on the fake with the read-ahead's workers: the fake's scans on many
// threads at once, while the walk's own thread changes the tree under them.
// The walk sees the same entries in the same order with any number of
// workers, every scan is closed when it ends, and a Ctrl-C in the middle of
// it ends it as the console ends a run.
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "fake_tree.h"
#include "platform/readahead/read_ahead_testing.h"
#include "tally/tally.h"
#include "platform/dos/listing_testing.h"

namespace {

// A walk as the tally makes it, writing down every entry it is given. At a
// directory entry that `changes` names, the change is made after the entry
// was delivered and before the walk enters it: where what was read ahead
// may already be stale.
class Recorder {
 public:
  explicit Recorder(std::map<std::string, std::function<void()>> changes) : changes_(std::move(changes)) {}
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
    for (FindFirstEntry(directory + "*.*", AnyFile, entry); SearchStatus == 0; FindNextEntry(entry)) {
      seen_.push_back(directory + entry.Name + " " + std::to_string(entry.Attr) + " " + std::to_string(entry.Time) +
                      " " + std::to_string(entry.Size));
      if (entry.Attr != DirectoryBit || entry.Name[0] == '.') continue;
      const auto change = changes_.find(entry.Name);
      if (change != changes_.end()) change->second();
      Visit(directory + entry.Name + "\\");
    }
  }

  std::map<std::string, std::function<void()>> changes_;
  std::vector<std::string> seen_;
  unsigned workers_ = 0;
};

class ReadAheadWalkTest : public DosTreeTest {
 protected:
  void TearDown() override {
    UseReadAheadWorkers(-1);
    DosTreeTest::TearDown();
  }

  std::string Tree(const std::string& relative) const { return Host("t/" + relative); }

  // Deep, wide (several slices of entries, directories among them) and
  // plain parts, and the directories the changes act on.
  void MakeTree() {
    MakeDirectoryChain(Tree(""), 40, [](int level) { return "level" + std::to_string(level); }, "file.txt", "x");
    MakeDirectory(Tree("wide"));
    for (int i = 0; i < 1500; ++i) {
      const std::string name = Tree("wide/entry" + std::to_string(i));
      if (i % 37 == 0) {
        MakeDirectory(name);
        WriteHostFile(name + "/inner.dat", std::to_string(i));
      } else {
        WriteHostFile(name + ".txt", std::string(size_t(i % 7), 'y'));
      }
    }
    for (const char* name : {"vanish", "swap", "replace", "grow", "lock", "plain"}) {
      MakeDirectory(Tree(name));
      MakeDirectory(Tree(std::string(name) + "/sub"));
      WriteHostFile(Tree(std::string(name) + "/a.txt"), "aa");
      WriteHostFile(Tree(std::string(name) + "/sub/b.txt"), "bbb");
    }
    MakeDirectory(Tree("elsewhere"));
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
         }},
        {"GROW", [this] { WriteHostFile(Tree("grow/late.txt"), "late"); }},
        {"LOCK", [this] { SetMode(Tree("lock"), 0); }},
    };
  }

  std::vector<std::string> WalkWith(int workers) {
    RemoveTree(Host("t"));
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
    EXPECT_EQ(TestMachine().OpenHandles->load(), 0) << "with " << workers << " workers";
    return seen;
  }
};

TEST_F(ReadAheadWalkTest, TheSameEntriesInTheSameOrderWithAnyNumberOfWorkers) {
  const std::vector<std::string> alone = WalkWith(0);
  ASSERT_GT(alone.size(), 1700u);
  for (int workers : {1, 2, 8}) EXPECT_EQ(WalkWith(workers), alone) << "with " << workers << " workers";
  // The changes reached the walk as they would reach one without workers.
  const auto has = [&](const std::string& line) {
    for (const std::string& s : alone)
      if (s.rfind(line, 0) == 0) return true;
    return false;
  };
  for (const char* seen : {"GROW\\LATE.TXT ", "PLAIN\\SUB\\B.TXT ", "LEVEL0\\LEVEL1\\LEVEL2\\"})
    EXPECT_TRUE(has(std::string("C:\\T\\") + seen)) << seen;
  for (const char* gone : {"REPLACE\\A.TXT", "REPLACE\\NEW.TXT", "SWAP\\A.TXT", "VANISH\\A.TXT", "LOCK\\A.TXT"})
    EXPECT_FALSE(has(std::string("C:\\T\\") + gone + " ")) << gone;
}

// Ctrl-C while workers read ahead: a check of the walk's own ends the run
// with "^C" and 255.
TEST_F(ReadAheadWalkTest, ABreakInTheMiddleOfAWalkEndsItWith255) {
  for (int i = 0; i < 300; ++i) {
    MakeDirectory(Host("d" + std::to_string(i)));
    WriteHostFile(Host("d" + std::to_string(i) + "/f"), "1");
  }
  TallyCounters = TallyRecord{};
  fake::Terminal& console = TestMachine().Console;
  console.BreakAfterChecks = 500;
  int ended = -1;
  try {
    TallyDirectory("C:\\");
  } catch (const fake::ProcessEnded& end) {
    ended = end.Code;
  }
  EXPECT_EQ(ended, 255);
  EXPECT_GT(TallyCounters.FileCount, 0u);
  EXPECT_LT(TallyCounters.FileCount, 300u);
  EXPECT_GT(TestMachine().WorkersStarted.load(), 0);
  // At the cursor, on the progress line (where the check fell depends on
  // how often the walk waited for a worker).
  EXPECT_NE(ScreenRowText(2).find("^C"), std::string::npos) << ScreenRowText(2);
  EXPECT_EQ(ScreenRowText(3), "");
  StopReadAhead();
}

}  // namespace
