// Walks on the fake with the read-ahead's workers, for what only the fake
// shows: every scan the workers opened is closed when the walk ends, and a
// Ctrl-C in the middle of a walk ends it as the console ends a run. (The
// walk itself, with changes under it, is tested on both hosts in
// src/platform/readahead/read_ahead_test.cc.)
#include <gtest/gtest.h>
#include <string>

#include "dos_fixture.h"
#include "fake_tree.h"
#include "platform/readahead/read_ahead_testing.h"
#include "tally/tally.h"

namespace {

using ReadAheadBreakTest = DosTreeTest;

TEST_F(ReadAheadBreakTest, EveryScanIsClosedWhenTheWalkEnds) {
  for (int i = 0; i < 60; ++i) {
    MakeDirectory(Host("d" + std::to_string(i)));
    MakeDirectory(Host("d" + std::to_string(i) + "/s"));
    WriteHostFile(Host("d" + std::to_string(i) + "/s/f"), "1");
  }
  for (int workers : {1, 4}) {
    UseReadAheadWorkers(workers);
    TallyCounters = TallyRecord{};
    TallyDirectory("C:\\");
    EXPECT_EQ(TallyCounters.FileCount, 60u) << "with " << workers << " workers";
    EXPECT_EQ(HeldAhead(), ReadAheadHeld{}) << "with " << workers << " workers";
    EXPECT_EQ(TestMachine().OpenHandles->load(), 0) << "with " << workers << " workers";
  }
  UseReadAheadWorkers(-1);
}

// Ctrl-C while workers read ahead: a check of the walk's own ends the run
// with "^C" and 255.
TEST_F(ReadAheadBreakTest, ABreakInTheMiddleOfAWalkEndsItWith255) {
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
