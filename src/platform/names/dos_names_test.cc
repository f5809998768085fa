#include "platform/names/dos_names.h"
#include "platform/names/dos_names_testing.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace {

std::vector<std::string> Named(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  const std::vector<std::string> dos = DosNamesFor(hostNames);
  std::vector<std::string> pairs;
  for (size_t i = 0; i < hostNames.size(); ++i) pairs.push_back(hostNames[i] + " -> " + dos[i]);
  return pairs;
}

TEST(DosNamesTest, HostNamesGetTheirDosNames) {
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
      "foo. -> FOO",  // a dot at the end is no part of the name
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

// FAT, Windows and mtools drop the blanks and dots at the end of a name.
TEST(DosNamesTest, TrailingDotsAndBlanksAreNoPartOfTheName) {
  EXPECT_EQ(Named({"trail.", "trail..", "x.txt "}),
            (std::vector<std::string>{"trail. -> TRAIL", "trail.. -> TRAIL~1", "x.txt  -> X.TXT"}));
  // Twins: the later host name in byte order gets the alias.
  EXPECT_EQ(Named({"trail", "trail."}), (std::vector<std::string>{"trail -> TRAIL", "trail. -> TRAIL~1"}));
  // An alias is made from the name without them too, ASCII or not.
  EXPECT_EQ(Named({"x.y.z.", "a b.c d ", "\xc3\xa9.y.z."}),
            (std::vector<std::string>{"a b.c d  -> AB~1.CD", "x.y.z. -> XY~1.Z", "\xc3\xa9.y.z. -> \x90Y~1.Z"}));
}

TEST(DosNamesTest, ValidNamesAreClaimedBeforeAliases) {
  // "BASHRC~1" is a real name here, so ".bashrc" moves on to ~2 although it sorts first.
  EXPECT_EQ(Named({".bashrc", "BASHRC~1"}), (std::vector<std::string>{".bashrc -> BASHRC~2", "BASHRC~1 -> BASHRC~1"}));
}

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
  names.push_back("A FAIRL~1.DAT");  // not valid 8.3 (blank): aliased too
  std::sort(names.begin(), names.end());
  const std::vector<std::string> dos = DosNamesFor(names);
  std::set<std::string> unique(dos.begin(), dos.end());
  EXPECT_EQ(unique.size(), names.size());
  for (const std::string& name : dos) EXPECT_TRUE(IsStoredDosName(name)) << name;
  EXPECT_EQ(DosNamesFor(names), dos);  // the same every time
}

// `prefixes` x `each` names "AB0000_long_00000.txt" that share their first
// characters across prefixes: once a number needs two digits the alias shows
// only "AB000", and with three only "AB00".
std::vector<std::string> SharedPrefixNames(int prefixes, int each) {
  std::vector<std::string> names;
  char name[64];
  for (int p = 0; p < prefixes; ++p)
    for (int n = 0; n < each; ++n) {
      std::snprintf(name, sizeof name, "AB%04d_long_%05d.txt", p, n);
      names.push_back(name);
    }
  std::sort(names.begin(), names.end());
  return names;
}

// The rule itself, tried number by number: the lowest N from 1 up whose
// BASE~N.EXT is not taken. Enough of it for names of letters, digits, "_"
// and one dot.
std::vector<std::string> ReferenceNames(const std::vector<std::string>& sorted) {
  std::unordered_set<std::string> taken;
  std::vector<std::string> names(sorted.size());
  std::vector<size_t> aliased;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::string upper = sorted[i];
    for (char& c : upper) c = char(std::toupper(uint8_t(c)));
    if (IsStoredDosName(upper) && taken.insert(upper).second) {
      names[i] = upper;
    } else {
      aliased.push_back(i);
    }
  }
  for (size_t i : aliased) {
    std::string upper = sorted[i];
    for (char& c : upper) c = char(std::toupper(uint8_t(c)));
    const size_t dot = upper.rfind('.');
    const std::string base = upper.substr(0, std::min<size_t>(dot, 8));
    const std::string extension = dot == std::string::npos ? "" : "." + upper.substr(dot + 1, 3);
    for (unsigned number = 1;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      const std::string alias = base.substr(0, 8 - tail.size()) + tail + extension;
      if (taken.insert(alias).second) {
        names[i] = alias;
        break;
      }
    }
  }
  return names;
}

TEST(DosNamesTest, AliasNumbersAreTheLowestFreeWhateverTheBasesShare) {
  std::vector<std::string> names = SharedPrefixNames(24, 120);
  // Real names that look like aliases take their numbers first.
  for (const char* taken : {"AB000~10.TXT", "AB00~115.TXT", "AB0000~3.TXT", "AB0~1000.TXT"}) names.push_back(taken);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(DosNamesFor(names), ReferenceNames(names));
}

TEST(DosNamesTest, NamingIsLinearWhenBasesShareWhatTheAliasShows) {
  // 1,000 prefixes x 300: each number is tried once, not once per prefix
  // that shares the shown base.
  const std::vector<std::string> names = SharedPrefixNames(1000, 300);
  NameStore store;
  std::vector<NamedEntry> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) store.Add(names[i], entries[i].NameOffset);
  store.Finish();
  DosNamer namer;
  ASSERT_TRUE(namer.Name(entries, store));
  EXPECT_LE(AliasesTried(namer), names.size() + names.size() / 10);
  std::set<std::string_view> unique;
  for (const NamedEntry& entry : entries) {
    EXPECT_TRUE(IsStoredDosName(entry.DosName())) << entry.DosName();
    unique.insert(entry.DosName());
  }
  EXPECT_EQ(unique.size(), names.size());
}

TEST(DosNamesTest, StoredNamesAndCuts) {
  for (const char* valid : {"A", "ABCDEFGH.IJK", "A.B", "~1", "\x82X.\xff"}) EXPECT_TRUE(IsStoredDosName(valid)) << valid;
  for (const char* invalid : {"", ".", "..", "ABCDEFGHI", "A.BCDE", "A.", ".A", "a", "A B", "A.B.C", "A+B", "A\x01"})
    EXPECT_FALSE(IsStoredDosName(invalid)) << invalid;
  EXPECT_EQ(CutToDosName("LONGNAME1.TEXT"), "LONGNAME.TEX");
  EXPECT_EQ(CutToDosName("CMAKELISTS.TXT"), "CMAKELIS.TXT");
  EXPECT_EQ(CutToDosName("ABC.D.EF"), "ABC.D.E");
}

}  // namespace

namespace {

// Names with the short names a volume stores for them ("" for none), as a
// drive-letter host lists them: the stored ones are claimed first, and what
// is made for the rest avoids them.
TEST(DosNamesTest, StoredShortNamesAreClaimedFirstAndAliasesAvoidThem) {
  const struct {
    const char* Case;
    std::vector<std::string> HostNames, ShortNames, Dos;
  } cases[] = {
      {"a stored name is the entry's name",
       {"My Long File.text"}, {"MYLONG~3.TEX"}, {"MYLONG~3.TEX"}},
      {"an alias avoids a stored name",
       {"My Long File.text", "My Long Files.text"}, {"", "MYLONG~1.TEX"}, {"MYLONG~2.TEX", "MYLONG~1.TEX"}},
      {"a stored name beats a host name that is 8.3",
       {"README.TXT", "readme text file.txt"}, {"", "README.TXT"}, {"README~1.TXT", "README.TXT"}},
      {"a stored name in lower case is upper-cased",
       {"Program Files"}, {"progra~1"}, {"PROGRA~1"}},
      {"no stored name (volumes with short names off) leaves the DOS rule",
       {".bashrc", "CMakeLists.txt"}, {"", ""}, {"BASHRC~1", "CMAKEL~1.TXT"}},
      {"a stored name that is no 8.3 name is not taken",
       {"archive.tar.gz"}, {"ARCHIVE.TAR.GZ"}, {"ARCHIV~1.GZ"}},
      {"a stored name that loses characters is not taken",
       {"price\xe2\x82\xac.txt"}, {"PRICE\xe2\x82\xac.TXT"}, {"PRICE_~1.TXT"}},
      {"a stored name with a CP437 letter is taken converted",
       {"caf\xc3\xa9 au lait.txt"}, {"CAF\xc3\x89~1.TXT"}, {"CAF\x90~1.TXT"}},
      {"of two equal stored names the later gets an alias",
       {"alpha one.txt", "alpha two.txt"}, {"ALPHAO~1.TXT", "ALPHAO~1.TXT"}, {"ALPHAO~1.TXT", "ALPHAT~1.TXT"}},
      {"mixed: stored, 8.3 and aliased",
       {"a.txt", "long name one.doc", "long name two.doc"},
       {"", "", "LONGNA~1.DOC"},
       {"A.TXT", "LONGNA~2.DOC", "LONGNA~1.DOC"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> sorted = c.HostNames;
    ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << c.Case;
    EXPECT_EQ(DosNamesFor(c.HostNames, c.ShortNames), c.Dos) << c.Case;
  }
}

}  // namespace
