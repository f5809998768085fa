/*
 * Checks SortByHostName against an independent reference: the same names go through a NameStore
 * and the sort, and through std::sort with strcmp, and the two lists must match. Fixed sets cover
 * short names, shared beginnings, high bytes and duplicates; seeded random sets repeat the
 * comparison at scale. The last test sorts a large set and counts the calls to the break callback.
 */
#include "platform/names/entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The names in the order SortByHostName gives them, each entry's DOS text
// checked blank.
std::vector<std::string> Sorted(const std::vector<std::string>& names, void (*checkBreak)() = nullptr) {
  NameStore store;
  std::vector<HostEntry> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(store.Add(names[i], entries[i].NameOffset));
  // Finish may move the last chunk to a smaller block, but offsets hold a chunk number and a
  // position, so those already in the entries stay good.
  store.Finish();
  SortByHostName(entries, store, checkBreak);
  std::vector<std::string> sorted;
  for (const HostEntry& entry : entries) {
    // Built with an explicit length, so the whole field is compared and not just the part before
    // the first NUL.
    EXPECT_EQ(std::string(entry.DosText, sizeof entry.DosText), std::string(sizeof entry.DosText, '\0'));
    sorted.emplace_back(store.ViewAt(entry.NameOffset));
  }
  return sorted;
}

// What strcmp makes of them.
std::vector<std::string> ByStrcmp(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  return names;
}

TEST(SortByHostNameTest, SmallSets) {
  const std::vector<std::vector<std::string>> sets = {
      {},
      {"a"},
      {"b", "a"},
      {"a", "b"},
      {"abc", "ab"},
      {"ab", "abc", "a"},
      {"abcdefgh", "abcdefg", "abcdefghi"},  // ends at, before and after eight bytes
      {"abcdefghijklmnop", "abcdefghijklmno", "abcdefghijklmnopq", "abcdefgh"},
      {"\x80", "z", "\xff", "~", "\x01", "A"},  // bytes from 80h come after ASCII
      {"a\xe9", "az", "a\x7f", "a"},
      {"same", "same", "other", "same"},
      {"file_0000001.dat", "file_0000000.dat", "file_0000010.dat", "file_000000.dat", "file_0000001.da"},
  };
  // Equal names cannot be told apart here, so their order among themselves is not tested.
  for (const auto& names : sets) EXPECT_EQ(Sorted(names), ByStrcmp(names));
}

// Random names: bytes 01h-FFh or from a few letters, of 1-255 bytes, some
// beginning with one of a few shared prefixes, some repeated.
std::vector<std::string> RandomNames(std::mt19937& random, size_t count) {
  std::vector<std::string> prefixes = {""};
  for (size_t length : {1, 7, 8, 9, 16, 100, 200, 254}) {
    std::string prefix;
    // The range 1-255 leaves out NUL, which would end a name early for strcmp.
    for (size_t i = 0; i < length; ++i) prefix += char(1 + random() % 255);
    prefixes.push_back(prefix);
  }
  std::vector<std::string> names;
  while (names.size() < count) {
    std::string name = prefixes[random() % prefixes.size()];
    const bool fewLetters = random() % 2;
    const size_t longest = std::max<size_t>(1, 255 - name.size());
    const size_t length = random() % 4 == 0 ? 1 + random() % longest : 1 + random() % std::min<size_t>(longest, 20);
    for (size_t i = 0; i < length && name.size() < 255; ++i) name += fewLetters ? char('a' + random() % 3) : char(1 + random() % 255);
    names.push_back(name);
    // A repeat can take the result one past `count`.
    if (random() % 16 == 0) names.push_back(name);
  }
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

TEST(SortByHostNameTest, RandomSetsAsStrcmpOrdersThem) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> names = RandomNames(random, 1000 + 1000 * seed);
    EXPECT_EQ(Sorted(names), ByStrcmp(names)) << "seed " << seed;
  }
}

TEST(SortByHostNameTest, NamesThatDifferOnlyFarIn) {
  for (size_t prefix : {8, 13, 200, 250}) {
    std::mt19937 random{unsigned(prefix)};
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
      std::string name(prefix, 'p');
      // At most five bytes are added, so even the 250-byte prefix stays within 255; a tail of 0
      // gives many exact duplicates.
      for (size_t tail = random() % 6; tail > 0 && name.size() < 255; --tail) name += char(1 + random() % 255);
      names.push_back(name);
    }
    EXPECT_EQ(Sorted(names), ByStrcmp(names)) << "prefix " << prefix;
  }
}

// The sort takes a plain function pointer, which can carry no object, so the counter is static.
class SortBreakTest : public testing::Test {
 protected:
  static void CountBreakCheck() { ++BreakChecks; }
  static inline int BreakChecks = 0;
};

TEST_F(SortBreakTest, ALargeSortChecksForABreak) {
  std::vector<std::string> names;
  char name[32];
  // i * 7919 outgrows 32 bits, and a long may have no more.
  for (int64_t i = 0; i < 300000; ++i) {
    // 7919 shares no factor with 300000, so each number comes up exactly once, out of order: i = 1
    // gives 7919, i = 38 gives 922.
    const long long n = i * 7919 % 300000;
    names.emplace_back(name, size_t(std::snprintf(name, sizeof name, "file_%07lld.dat", n)));
  }
  // The static count outlives a fixture, so it starts from zero here.
  BreakChecks = 0;
  const std::vector<std::string> sorted = Sorted(names, CountBreakCheck);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_GE(BreakChecks, 2);
}

}  // namespace
