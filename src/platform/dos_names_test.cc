/*
 * These tests check how host names become DOS names, from the alias rules to the 8.3 cut. Named
 * sorts its input, because DosNamesFor expects bytewise order, and returns "host -> dos" pairs
 * that are compared whole. The order matters to the results: of two names that differ only in
 * case, the one that sorts first keeps the plain name. The large test calls DosNamesFor directly,
 * to check that names are unique, valid and the same on a second run.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

std::vector<std::string> Named(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  const std::vector<std::string> dos = DosNamesFor(hostNames);
  std::vector<std::string> pairs;
  for (size_t i = 0; i < hostNames.size(); ++i) pairs.push_back(hostNames[i] + " -> " + dos[i]);
  return pairs;
}

TEST(DosNamesTest, HostNamesGetTheirDosNames) {
  // Listed in bytewise order, as Named returns them: blank, dot, capitals, small letters, the
  // brace, then bytes from C3h.
  const std::vector<std::string> expected = {
      " lead -> LEAD~1",
      "... -> _~1",
      ".bashrc -> BASHRC~1",
      "CMakeLists.txt -> CMAKEL~1.TXT",
      "My Long File.text -> MYLONG~1.TEX",
      "README.TXT -> README.TXT",
      "a+b=c.txt -> A_B_C~1.TXT",
      "archive.tar.gz -> ARCHIV~1.GZ",
      "caf\xc3\xa9.txt -> CAF\x90.TXT",  // é has a CP437 form and a capital É: a valid name
      "ch\xc3\xa2teau.txt -> CHATEAU.TXT",  // â has no CP437 capital: the plain A
      "foo. -> FOO~1",
      "price\xe2\x82\xac.txt -> PRICE_~1.TXT",  // lost a character: alias only
      "readme.txt -> README~1.TXT",          // differs only in case: the later one
      "x.abcd -> X~1.ABC",
      "{ok}#1.$$$ -> {OK}#1.$$$",
      "\xc3\xa4rger.doc -> \x8eRGER.DOC",
      "\xc3\xb1" "and\xc3\xba.txt -> \xa5" "ANDU.TXT",
  };
  EXPECT_EQ(Named({"README.TXT", "readme.txt", ".bashrc", "My Long File.text", "CMakeLists.txt", "a+b=c.txt",
                   "archive.tar.gz", "caf\xc3\xa9.txt", "ch\xc3\xa2teau.txt", "price\xe2\x82\xac.txt", "foo.", "x.abcd", "...",
                   " lead", "{ok}#1.$$$", "\xc3\xa4rger.doc", "\xc3\xb1" "and\xc3\xba.txt"}),
            expected);
}

TEST(DosNamesTest, ValidNamesAreClaimedBeforeAliases) {
  // "BASHRC~1" is a real name here, so ".bashrc" moves on to ~2 although it sorts first.
  EXPECT_EQ(Named({".bashrc", "BASHRC~1"}), (std::vector<std::string>{".bashrc -> BASHRC~2", "BASHRC~1 -> BASHRC~1"}));
}

// "~10" takes three of the eight characters, so five of the base are left: LONGNA~9 is followed by
// LONGN~10. The counter still runs on, as its key is the first six characters with the extension.
TEST(DosNamesTest, AliasNumbersPastNineShortenTheBase) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("longname" + std::to_string(100 + i) + ".text");
  const std::vector<std::string> pairs = Named(names);
  EXPECT_EQ(pairs[0], "longname100.text -> LONGNA~1.TEX");
  EXPECT_EQ(pairs[9], "longname109.text -> LONGN~10.TEX");
  EXPECT_EQ(pairs[11], "longname111.text -> LONGN~12.TEX");
}

TEST(DosNamesTest, ManySimilarNamesGetUniqueValidNamesQuickly) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("a fairly long file name " + std::to_string(i) + ".data");
  // Its alias base also begins with AFAIRL and its extension is DAT, so it draws numbers from the
  // same counter as the others.
  names.push_back("A FAIRL~1.DAT");  // not valid 8.3 (blank): aliased too
  std::sort(names.begin(), names.end());
  const std::vector<std::string> dos = DosNamesFor(names);
  std::set<std::string> unique(dos.begin(), dos.end());
  EXPECT_EQ(unique.size(), names.size());
  for (const std::string& name : dos) EXPECT_TRUE(IsStoredDosName(name)) << name;
  EXPECT_EQ(DosNamesFor(names), dos);  // the same every time
}

TEST(DosNamesTest, StoredNamesAndCuts) {
  for (const char* valid : {"A", "ABCDEFGH.IJK", "A.B", "~1", "\x82X.\xff"}) EXPECT_TRUE(IsStoredDosName(valid)) << valid;
  for (const char* invalid : {"", ".", "..", "ABCDEFGHI", "A.BCDE", "A.", ".A", "a", "A B", "A.B.C", "A+B", "A\x01"})
    EXPECT_FALSE(IsStoredDosName(invalid)) << invalid;
  // The cut starts at the first dot and keeps three characters after it, a second dot included:
  // ".D.EF" gives ".D.E".
  EXPECT_EQ(CutToDosName("LONGNAME1.TEXT"), "LONGNAME.TEX");
  EXPECT_EQ(CutToDosName("CMAKELISTS.TXT"), "CMAKELIS.TXT");
  EXPECT_EQ(CutToDosName("ABC.D.EF"), "ABC.D.E");
}

}  // namespace
