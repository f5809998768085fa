// A directory of a million entries, walked by the tally with the read-ahead's
// workers: every count exact, and every entry under a DOS name of its own.
// The fake makes it in a second, where a real disk takes minutes.
#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

#include "dos_fixture.h"
#include "fake_tree.h"
#include "platform/names/dos_names.h"
#include "tally/tally.h"

namespace {

constexpr size_t Entries = 1'000'000;
constexpr size_t Directories = 16;  // among them, each holding one file

class LargeDirectoryTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    TallyCounters = TallyRecord{};
  }
};

TEST_F(LargeDirectoryTest, AMillionEntriesAreCountedExactlyAndNamedUniquely) {
  fake::Machine& machine = TestMachine();
  MakeDirectory(Host("big"));
  const fake::NodeRef big = fake::Find(machine, Host("big"));
  TallyRecord expected;
  char name[64];
  for (size_t i = 0; i < Entries; ++i) {
    // Four kinds of names: valid 8.3 names, names too long and names with
    // dots and blanks that take aliases, and hidden dot names.
    switch (i % 4) {
      case 0: std::snprintf(name, sizeof name, "f%07zu.dat", i); break;
      case 1: std::snprintf(name, sizeof name, "long%07zu.text", i); break;
      case 2: std::snprintf(name, sizeof name, "M x.C.%07zu", i); break;
      default: std::snprintf(name, sizeof name, ".h%07zu", i); break;
    }
    const bool directory = i % (Entries / Directories) == 5;
    const bool special = !directory && i % 1000 == 7;
    const fake::NodeRef node = fake::AddEntry(
        machine, big, name,
        directory ? host::EntryType::Directory : special ? host::EntryType::Special : host::EntryType::Regular);
    ASSERT_TRUE(node) << name;
    if (directory) {
      const fake::NodeRef inner = fake::AddEntry(machine, node, "inner.txt", host::EntryType::Regular);
      inner->Size = 3;
      ++expected.SubdirCount;
      ++expected.FileCount;
      expected.TotalBytes += 3;
      continue;
    }
    ++expected.FileCount;
    if (i % 4 == 3) ++expected.HiddenCount;
    if (special) {
      ++expected.SystemCount;
      continue;
    }
    node->Size = int64_t(i % 1000) * 1000;
    expected.TotalBytes += node->Size;
    if (i % 7 == 0) {
      node->OwnerCanWrite = false;
      ++expected.ReadOnlyCount;
    } else if (i % 11 == 0) {
      node->HasStoredAttributes = true;
      node->StoredAttributes = 0x04;
      ++expected.SystemCount;
    }
  }
  TallyDirectory("C:\\BIG");
  EXPECT_EQ(TallyCounters.FileCount, expected.FileCount);
  EXPECT_EQ(TallyCounters.SubdirCount, expected.SubdirCount);
  EXPECT_EQ(TallyCounters.TotalBytes, expected.TotalBytes);
  EXPECT_EQ(TallyCounters.SystemCount, expected.SystemCount);
  EXPECT_EQ(TallyCounters.ReadOnlyCount, expected.ReadOnlyCount);
  EXPECT_EQ(TallyCounters.HiddenCount, expected.HiddenCount);
  EXPECT_GT(machine.WorkersStarted.load(), 0);  // read ahead, not walked alone
  EXPECT_EQ(machine.OpenHandles->load(), 0);    // and every scan closed

  // Each entry once, under a valid DOS name no other entry has.
  std::unordered_set<std::string> names;
  names.reserve(Entries);
  size_t aliases = 0, listed = 0;
  SearchRecord record;
  for (FindFirstEntry("C:\\BIG\\*.*", AnyFile, record); SearchStatus == 0; FindNextEntry(record)) {
    if (record.Name == "." || record.Name == "..") continue;
    ++listed;
    EXPECT_TRUE(IsStoredDosName(record.Name)) << record.Name;
    names.insert(record.Name);
    aliases += record.Name.find('~') != std::string::npos;
  }
  EXPECT_EQ(listed, Entries);
  EXPECT_EQ(names.size(), Entries);
  EXPECT_EQ(aliases, Entries / 4 * 3);
  for (const char* known : {"F0000000.DAT", "F0999996.DAT", "LONG00~1.TEX", "MXC~1.000", "H00000~1"})
    EXPECT_EQ(names.count(known), 1u) << known;
}

}  // namespace
