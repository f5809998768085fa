#include <gtest/gtest.h>

#include "dos_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_testing.h"

namespace {

struct Found {
  std::string Name;
  int Attr;
  int64_t Size;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.Name << " " << std::hex << f.Attr << std::dec << " " << f.Size;
}

std::vector<Found> List(const std::string& pattern, uint8_t mask) {
  std::vector<Found> found;
  SearchRecord record;
  FindFirstEntry(pattern, mask, record);
  while (SearchStatus == 0) {
    found.push_back({record.Name, record.Attr, record.Size});
    FindNextEntry(record);
  }
  return found;
}

Found First(const std::string& pattern, uint8_t mask = AnyFile) {
  SearchRecord record;
  FindFirstEntry(pattern, mask, record);
  if (SearchStatus != 0) return {"(none)", 0, 0};
  return {record.Name, record.Attr, record.Size};
}

class SearchTest : public DosTreeTest {
 protected:
  void MakeMixedRoot() {
    WriteHostFile(Host("b.txt"), "12345");
    WriteHostFile(Host("a.ro"), "");
    SetMode(Host("a.ro"), 0444);
    WriteHostFile(Host(".hidden"), "xy");
    MakeDirectory(Host("sub"));
    WriteHostFile(Host("sub/inner.txt"), "inner");
    MakeDirectory(Host(".git"));
    MakeFifo(Host("pipe"));
    MakeLink("b.txt", Host("link"));
    MakeLink("sub", Host("dlink"));
    MakeLink("nowhere", Host("dead"));
  }
};

TEST_F(SearchTest, ListingOrderAttributesAndSizes) {
  MakeMixedRoot();
  const std::vector<Found> expected = {
      {"GIT~1", 0x12, 0},    {"HIDDEN~1", 0x02, 2}, {"A.RO", 0x01, 0}, {"B.TXT", 0x00, 5}, {"DEAD", 0x40, 0},
      {"DLINK", 0x50, 0},    {"LINK", 0x40, 0},     {"PIPE", 0x04, 0}, {"SUB", 0x10, 0},
  };
  EXPECT_EQ(List("C:\\*.*", AnyFile), expected);
}

TEST_F(SearchTest, MaskLeavesOutHiddenSystemAndDirectoryEntries) {
  MakeMixedRoot();
  const std::vector<Found> plain = {{"A.RO", 0x01, 0}, {"B.TXT", 0x00, 5}, {"DEAD", 0x40, 0}, {"LINK", 0x40, 0}};
  EXPECT_EQ(List("C:\\*.*", 0), plain);
  EXPECT_EQ(List("C:\\*.*", HiddenBit).size(), 5u);
  EXPECT_EQ(List("C:\\*.*", SystemBit).size(), 5u);
  // No label on this drive, so the label search only sees files.
  EXPECT_EQ(List("C:\\*.*", VolumeLabelBit), plain);
}

TEST_F(SearchTest, SubDirectoriesListDotEntriesFirst) {
  MakeMixedRoot();
  const std::vector<Found> expected = {{".", 0x10, 0}, {"..", 0x10, 0}, {"INNER.TXT", 0x00, 5}};
  EXPECT_EQ(List("C:\\SUB\\*.*", AnyFile), expected);
  EXPECT_EQ(List("C:\\SUB\\*.*", 0), (std::vector<Found>{{"INNER.TXT", 0x00, 5}}));
  EXPECT_EQ(First("C:\\SUB\\."), (Found{".", 0x10, 0}));
  EXPECT_EQ(First("C:\\SUB\\.."), (Found{"..", 0x10, 0}));
  EXPECT_EQ(First("C:\\."), (Found{"(none)", 0, 0}));  // a root has no dot entries
  EXPECT_EQ(First("C:\\"), (Found{"(none)", 0, 0}));   // nor an entry of its own
  EXPECT_EQ(First("C:"), (Found{"(none)", 0, 0}));
}

TEST_F(SearchTest, WildcardsMatchDosNamesCaseBlind) {
  for (const char* name : {"one.txt", "two.TXT", "three.doc", "noext", "longname.text"}) WriteHostFile(Host(name), "");
  const auto names = [](const std::string& pattern) {
    std::vector<std::string> out;
    for (const Found& f : List(pattern, AnyFile)) out.push_back(f.Name);
    return out;
  };
  EXPECT_EQ(names("C:\\*.txt"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(names("C:\\t*.*"), (std::vector<std::string>{"THREE.DOC", "TWO.TXT"}));
  EXPECT_EQ(names("C:\\*"), (std::vector<std::string>{"NOEXT"}));
  EXPECT_EQ(names("C:\\???.*"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));  // "?" also matches the padding
  EXPECT_EQ(names("C:\\*.te*"), (std::vector<std::string>{"LONGNA~1.TEX"}));
}

TEST_F(SearchTest, TypedNamesAreLookedUpInOrder) {
  WriteHostFile(Host("CMakeLists.txt"), "long");
  WriteHostFile(Host("CMAKELIS.TXT"), "short, real");
  WriteHostFile(Host("LONGNAME.TEX"), "cut");
  // A DOS name first.
  EXPECT_EQ(First("C:\\CMAKELIS.TXT"), (Found{"CMAKELIS.TXT", 0x00, 11}));
  EXPECT_EQ(First("C:\\cmakel~1.txt"), (Found{"CMAKEL~1.TXT", 0x00, 4}));
  // Then a host name case-blind, delivered under the typed name's 8.3 cut.
  EXPECT_EQ(First("C:\\CMAKELISTS.TXT"), (Found{"CMAKELIS.TXT", 0x00, 4}));
  // Then the DOS rule: the typed name cut to 8 and 3.
  EXPECT_EQ(First("C:\\LONGNAME1.TEXT"), (Found{"LONGNAME.TEX", 0x00, 3}));
  EXPECT_EQ(First("C:\\MISSING.TXT"), (Found{"(none)", 0, 0}));
}

TEST_F(SearchTest, NamesThatLostCharactersAreFoundOnlyByTheirAlias) {
  WriteHostFile(Host("price\xe2\x82\xac.txt"), "");
  EXPECT_EQ(First("C:\\PRICE_~1.TXT").Name, "PRICE_~1.TXT");
  EXPECT_EQ(First("C:\\PRICE_.TXT").Name, "(none)");
}

TEST_F(SearchTest, HostileHostNamesGetValidNames) {
  const std::string names[] = {"new\nline", "esc\x1b]0;title\x07", "bad\xff\xfeutf8", std::string(255, 'n'),
                               "tab\there"};
  for (const std::string& n : names) WriteHostFile(Host(n), "z");
  const std::vector<Found> found = List("C:\\*.*", AnyFile);
  ASSERT_EQ(found.size(), 5u);
  for (const Found& f : found) {
    EXPECT_LE(f.Name.size(), 12u);
    EXPECT_EQ(First("C:\\" + f.Name).Size, 1) << f.Name;
  }
}

TEST_F(SearchTest, SocketsAndDevicesAreSystemEntriesAndNeverOpened) {
  MakeSocket(Host("sock"));
  MakeFifo(Host("fifo"));
  EXPECT_EQ(First("C:\\SOCK"), (Found{"SOCK", 0x04, 0}));
  EXPECT_EQ(First("C:\\FIFO"), (Found{"FIFO", 0x04, 0}));
  MapDrive('C', "/");
  EXPECT_EQ(First("C:\\dev\\null"), (Found{"NULL", 0x04, 0}));
}

TEST_F(SearchTest, TypedDirectoriesFollowLinksButAWalkNeverDoes) {
  MakeMixedRoot();
  EXPECT_EQ(First("C:\\DLINK\\INNER.TXT"), (Found{"INNER.TXT", 0x00, 5}));
  EXPECT_EQ(List("C:\\DLINK\\*.*", AnyFile).size(), 3u);
  // While the root is being listed, a pattern that extends it resolves
  // through that listing, and a link there is never followed.
  SearchRecord root;
  FindFirstEntry("C:\\*.*", AnyFile, root);
  ASSERT_EQ(SearchStatus, 0);
  EXPECT_EQ(List("C:\\DLINK\\*.*", AnyFile).size(), 0u);
  EXPECT_EQ(List("C:\\SUB\\*.*", AnyFile).size(), 3u);
}

TEST_F(SearchTest, ADirectorySwappedForALinkDuringAListingIsNotFollowed) {
  MakeMixedRoot();
  MakeDirectory(Host("outside"));
  WriteHostFile(Host("outside/secret"), "s");
  SearchRecord root;
  FindFirstEntry("C:\\*.*", AnyFile, root);
  while (SearchStatus == 0 && root.Name != "SUB") FindNextEntry(root);
  ASSERT_EQ(root.Name, "SUB");
  RenameEntry(Host("sub"), Host("moved"));
  MakeLink("outside", Host("sub"));
  EXPECT_EQ(List("C:\\SUB\\*.*", AnyFile).size(), 0u);
  // A real directory put in its place is another directory: refused too.
  RemoveEntry(Host("sub"));
  MakeDirectory(Host("sub"));
  EXPECT_EQ(List("C:\\SUB\\*.*", AnyFile).size(), 0u);
}

TEST_F(SearchTest, AFileThatVanishesBeforeItIsReachedIsSkipped) {
  for (const char* name : {"a", "b", "c"}) WriteHostFile(Host(name), "1");
  SearchRecord record;
  FindFirstEntry("C:\\*.*", AnyFile, record);
  ASSERT_EQ(record.Name, "A");
  RemoveEntry(Host("b"));
  FindNextEntry(record);
  EXPECT_EQ(record.Name, "C");
  FindNextEntry(record);
  EXPECT_EQ(SearchStatus, 18);
}

TEST_F(SearchTest, LinkLoopsAndDanglingLinksAreFilesOfNoSize) {
  MakeLink("loop2", Host("loop1"));
  MakeLink("loop1", Host("loop2"));
  MakeLink("self", Host("self"));
  const std::vector<Found> expected = {{"LOOP1", 0x40, 0}, {"LOOP2", 0x40, 0}, {"SELF", 0x40, 0}};
  EXPECT_EQ(List("C:\\*.*", AnyFile), expected);
  EXPECT_EQ(List("C:\\SELF\\*.*", AnyFile).size(), 0u);
}

TEST_F(SearchTest, RelativePatternsStartInTheCurrentDirectory) {
  MakeMixedRoot();
  UseWorkingDirectory("sub");
  EXPECT_EQ(First("INNER.TXT"), (Found{"INNER.TXT", 0x00, 5}));
  EXPECT_EQ(First("..\\B.TXT"), (Found{"B.TXT", 0x00, 5}));
  EXPECT_EQ(First("\\B.TXT"), (Found{"B.TXT", 0x00, 5}));
  EXPECT_EQ(First(".."), (Found{"..", 0x10, 0}));
  EXPECT_EQ(List("*.*", AnyFile).size(), 3u);
}

// The letters of the diskette drives are never given to a mounted file system.
TEST_F(SearchTest, OtherDrivesAreNotReady) {
  for (const char* pattern : {"A:\\*.*", "B:FOO", "A:\\", "1:\\X"}) {
    SearchRecord record;
    FindFirstEntry(pattern, AnyFile, record);
    EXPECT_NE(SearchStatus, 0) << pattern;
  }
  EXPECT_EQ(DriveTotalBytes(1), -1);
  EXPECT_EQ(DriveFreeBytes(0), -1);
  EXPECT_EQ(DriveFreeBytes(27), -1);
  const DriveGeometry g = ReadDriveGeometry(2);
  EXPECT_EQ(g.SectorsPerCluster, 65535u);
  EXPECT_EQ(g.AvailableClusters + g.TotalClusters + g.BytesPerSector, 0u);
}

TEST_F(SearchTest, PathsDeeperThanPathMaxResolve) {
  const auto name = [](int level) { return "level" + std::to_string(level) + "directory"; };
  MakeDirectoryChain(Root, 1500, name, "deep.txt", "deep");
  std::string pattern = "C:\\";
  for (int level = 0; level < 1500; ++level) pattern += name(level) + "\\";
  ASSERT_GT(pattern.size(), 4096u * 5);
  EXPECT_EQ(First(pattern + "DEEP.TXT"), (Found{"DEEP.TXT", 0x00, 4}));
}

TEST_F(SearchTest, TimesArePackedInLocalTime) {
  UseUtcZone();
  struct Case {
    int64_t Seconds;
    uint32_t Packed;
  };
  const Case cases[] = {
      {889870064, (uint32_t((18 << 9) | (3 << 5) | 14) << 16) | ((10 << 11) | (7 << 5) | 22)},  // 1998-03-14 10:07:44
      {889870065, (uint32_t((18 << 9) | (3 << 5) | 14) << 16) | ((10 << 11) | (7 << 5) | 22)},  // odd seconds round down
      {0, uint32_t((0 << 9) | (1 << 5) | 1) << 16},                                             // before 1980
      {4354819200, (uint32_t((127 << 9) | (12 << 5) | 31) << 16) | ((23 << 11) | (59 << 5) | 29)},  // 2108
  };
  for (const Case& c : cases) {
    WriteHostFile(Host("t"), "");
    SetModifyTime(Host("t"), c.Seconds);
    SearchRecord record;
    FindFirstEntry("C:\\T", AnyFile, record);
    EXPECT_EQ(record.Time, c.Packed) << c.Seconds;
  }
  DateTime t;
  UnpackDosTime(cases[0].Packed, t);
  EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec}),
            (std::vector<int>{1998, 3, 14, 10, 7, 44}));
  UnpackDosTime(0xFFFFFFFF, t);  // no range check
  EXPECT_EQ((std::vector<int>{t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec}),
            (std::vector<int>{2107, 15, 31, 31, 63, 62}));
}

}  // namespace

namespace {

// DOS folds the accented letters of code page 437 as it folds a-z: é and É
// name the same file, and a name typed with é is delivered as typed, so that
// the existence test's exact comparison holds.
TEST_F(SearchTest, AccentedLettersAreCaseBlind) {
  WriteHostFile(Host("caf\xc3\xa9.txt"), "12345");   // café.txt: DOS name CAFÉ.TXT
  WriteHostFile(Host("ch\xc3\xa2teau.txt"), "123");  // château.txt: CHATEAU.TXT
  const std::pair<const char*, Found> cases[] = {
      {"CAF\x90.TXT", {"CAF\x90.TXT", 0x00, 5}},  // É
      {"CAF\x82.TXT", {"CAF\x82.TXT", 0x00, 5}},  // é
      {"caf\x82.txt", {"CAF\x82.TXT", 0x00, 5}},
      {"CAF?.*", {"CAF\x90.TXT", 0x00, 5}},
      {"CH\x83TEAU.TXT", {"CH\x83TEAU.TXT", 0x00, 3}},  // â
      {"CHATEAU.TXT", {"CHATEAU.TXT", 0x00, 3}},
  };
  for (const auto& [pattern, found] : cases) EXPECT_EQ(First(std::string("C:\\") + pattern), found) << pattern;
}

}  // namespace

namespace {

// The attribute word a file stores for DOS and Windows, however the host
// keeps it: a file takes 01h, 02h, 04h and 20h from it, a directory only 02h
// and 04h (so that ordinary NTFS folders are still walked); it holds over the
// owner's permission, never makes or unmakes a directory, and a dot name is
// hidden whatever is stored.
TEST_F(SearchTest, StoredAttributesDecideTheAttributeByte) {
  WriteHostFile(Host("probe"), "");
  if (!StoreDosAttributes(Host("probe"), 0)) GTEST_SKIP() << "this host keeps no attributes for DOS";
  struct Case {
    const char* Name;
    bool Directory;
    int64_t Stored;  // -1 for none
    unsigned Mode;
    int Attr;
  };
  const Case cases[] = {
      {"r", false, 0x01, 0644, 0x01},      {"h", false, 0x02, 0644, 0x02},     {"s", false, 0x04, 0644, 0x04},
      {"a", false, 0x20, 0644, 0x20},      {"all", false, 0x27, 0644, 0x27},   {"high", false, 0x827, 0644, 0x27},
      {"dirbit", false, 0x10, 0644, 0x00}, {"label", false, 0x08, 0644, 0x00}, {"none", false, -1, 0644, 0x00},
      {"locked", false, -1, 0444, 0x01},   {"kept", false, 0x00, 0444, 0x01},  {"hdir", true, 0x12, 0755, 0x12},
      {"sdir", true, 0x14, 0755, 0x14},    {"ntfsdir", true, 0x30, 0755, 0x10}, {"folder", true, 0x11, 0755, 0x10},
      {"nodir", true, 0x00, 0755, 0x10},   {".dot", false, 0x00, 0644, 0x02},
      {"wine", false, 0x06, 0444, 0x07},   {"rodir", true, -1, 0555, 0x10},  // read-only by mode; never a directory
  };
  for (const Case& c : cases) {
    if (c.Directory) {
      MakeDirectory(Host(c.Name));
    } else {
      WriteHostFile(Host(c.Name), "12");
    }
    if (c.Stored >= 0) {
      ASSERT_TRUE(StoreDosAttributes(Host(c.Name), uint32_t(c.Stored))) << c.Name;
    }
    SetMode(Host(c.Name), c.Mode);
  }
  for (const Case& c : cases) {
    const Found found = First(c.Name[0] == '.' ? std::string("C:\\DOT~1") : std::string("C:\\") + c.Name);
    EXPECT_EQ(found.Attr, c.Attr) << c.Name;
    EXPECT_EQ(found.Size, c.Directory ? 0 : 2) << c.Name;
  }
  for (const Case& c : cases) SetMode(Host(c.Name), 0755);
}

}  // namespace

namespace {

// One argument as the command line makes it DOS text.
std::string ArgumentFor(std::string typed) {
  char program[] = "tav";
  char* argv[] = {program, typed.data()};
  SetCommandLine(2, argv);
  return ArgumentText(1);
}

// A directory that may be searched but not listed (chmod 311) holds the
// name typed exactly in it, as typed; a name not typed is not found there.
TEST_F(SearchTest, ANameTypedExactlyIsFoundInADirectoryThatCannotBeListed) {
  const std::pair<const char*, const char*> files[] = {
      {"plain", "plain.txt"}, {"long", "Long Name.txt"}, {"upper", "other.txt"}};
  for (const auto& [directory, name] : files) {
    MakeDirectory(Host(directory));
    WriteHostFile(Host(directory) + "/" + name, name);
    WriteHostFile(Host(directory) + "/untyped.txt", "u");
    MakeUnlistable(Host(directory));
  }
  // Typed, as the command line gives it, and what a search of it finds.
  const std::vector<std::string> expected = {
      "C:\\plain\\plain.txt", "PLAIN.TXT 0 9",     "C:\\long\\Long Name.txt", "LONG NAM.TXT 0 13",
      "UPPER\\other.txt",      "OTHER.TXT 0 9",     "(none) 0 0"};
  std::vector<std::string> seen;
  EXPECT_TRUE(AsOrdinaryUser([&] {
    const auto found = [](const Found& f) { return f.Name + " " + std::to_string(f.Attr) + " " + std::to_string(f.Size); };
    for (const char* typed : {"plain/plain.txt", "long/Long Name.txt", "UPPER\\other.txt"}) {
      seen.push_back(ArgumentFor(typed));
      seen.push_back(found(First(seen.back())));
    }
    seen.push_back(found(First("C:\\PLAIN\\UNTYPED.TXT")));
    if (seen != expected)
      for (const std::string& s : seen) std::fprintf(stderr, "seen: %s\n", s.c_str());
    return seen == expected;
  }));
  for (const auto& [directory, name] : files) SetMode(Host(directory), 0755);
}

// A working directory whose directories may be searched but not listed
// (chmod 311): its components are written with their own text, and "." and
// ".." are directories there as anywhere, though neither can be listed.
TEST_F(SearchTest, DotAndDotDotOfAWorkingDirectoryThatCannotBeListedAreDirectories) {
  MakeDirectory(Host("Sec"));
  MakeDirectory(Host("Sec/Inner"));
  UseWorkingDirectory("Sec/Inner");
  MakeUnlistable(Host("Sec/Inner"));
  MakeUnlistable(Host("Sec"));
  const std::vector<std::pair<std::string, Found>> cases = {
      // typed (or its full path), what a search of it finds
      {".", {".", 0x10, 0}},
      {"..", {"..", 0x10, 0}},
      {"C:.", {".", 0x10, 0}},
      {"C:\\SEC\\INNER", {"INNER", 0x10, 0}},
      {"C:\\SEC", {"SEC", 0x10, 0}},
      {"C:\\SEC\\INNER\\.", {".", 0x10, 0}},
      {"C:\\SEC\\INNER\\..", {"..", 0x10, 0}},
  };
  std::string expanded;
  std::vector<Found> seen;
  EXPECT_TRUE(AsOrdinaryUser([&] {
    expanded = ExpandPath(".");
    for (const auto& [typed, found] : cases) seen.push_back(First(typed));
    bool same = expanded == "C:\\SEC\\INNER";
    for (size_t i = 0; i < cases.size(); ++i) {
      if (seen[i] == cases[i].second) continue;
      std::fprintf(stderr, "%s: %s %x %lld\n", cases[i].first.c_str(), seen[i].Name.c_str(), seen[i].Attr,
                   (long long)seen[i].Size);
      same = false;
    }
    if (expanded != "C:\\SEC\\INNER") std::fprintf(stderr, "expanded: %s\n", expanded.c_str());
    return same;
  }));
  SetMode(Host("Sec"), 0755);
  SetMode(Host("Sec/Inner"), 0755);
}

}  // namespace
