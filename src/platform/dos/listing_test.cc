/*
 * Reads one very large directory through the real listing code and counts how often it stops to
 * check for a break.
 */
#include "platform/dos/listing.h"

#include <gtest/gtest.h>
#include <string>

#include "dos_fixture.h"
#include "platform/program/world.h"
#include "platform/dos/dos_testing.h"

namespace {

class ListingTest : public DosTreeTest {
 protected:
  static void CountBreakCheck() { ++BreakChecks; }
  static inline int BreakChecks = 0;
};

TEST_F(ListingTest, ALargeDirectoryChecksForABreakWhileItIsReadAndNamed) {
  // 40000 / 4096 is 9 in whole numbers, so the last expectation asks for at least 18 checks.
  constexpr int Entries = 40000;
  for (int i = 0; i < Entries; ++i) WriteHostFile(Host("a long name of a file " + std::to_string(i)), "");
  StartDosServices({CountBreakCheck, nullptr, nullptr});
  MapDrive('C', Root);
  // Checks made during the setup above must not count.
  BreakChecks = 0;
  const Listing listing = OpenListing(Root, 0);
  ASSERT_TRUE(listing && ReadEntries(*listing));
  EXPECT_EQ(listing->Entries.size(), size_t(Entries));
  // Once in every few thousand names read, and again while they are named.
  EXPECT_GE(BreakChecks, 2 * (Entries / 4096));
}

}  // namespace
