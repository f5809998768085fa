// The Windows host's pure rules, by tables: what Wine cannot show (80h, other
// reparse tags, volumes without short names, clusters past 2^32) included.
#include "platform/host/windows/rules.h"

#include <gtest/gtest.h>

namespace host::windows {
namespace {

// The lines start with the program's name, which the expected lists leave out. A quote after a
// backslash still closes its group: "C:\Program Files\" keeps its last backslash and gains no
// quote character. The "" row holds that an empty argument is not lost.
TEST(WindowsRulesTest, CommandLineQuotesGroupAndBackslashesNeverEscape) {
  struct Case {
    std::u16string Line;
    std::vector<std::u16string> Arguments;
  } cases[] = {
      {u"tav.exe", {}},
      {u"tav.exe a.txt", {u"a.txt"}},
      {u"  tav.exe\t a.txt   b  ", {u"a.txt", u"b"}},
      {u"\"C:\\Program Files\\tav.exe\" x", {u"x"}},
      {u"tav \"C:\\Program Files\\\"", {u"C:\\Program Files\\"}},
      {u"tav C:\\\"a b\"\\c", {u"C:\\a b\\c"}},
      {u"tav \\\\server\\share\\", {u"\\\\server\\share\\"}},
      {u"tav \"\" x", {u"", u"x"}},
      {u"tav a\"b c\"d e", {u"ab cd", u"e"}},
      {u"tav \"unclosed quote", {u"unclosed quote"}},
      {u"tav \u65E5\u672C.txt", {u"\u65E5\u672C.txt"}},
      {u"\"my prog\\\" a", {u"a"}},  // the backslash does not keep the name's quote open
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Arguments);
}

// A7h is 80h + 27h, so dropping the normal bit leaves 27h. The rows with 400h and 2000h, and the
// one with all bits set, show that nothing above the low byte gets through.
TEST(WindowsRulesTest, AttributeWordGivesOnlyDosBits) {
  struct Case {
    uint32_t Word;
    uint8_t Bits;
  } cases[] = {
      {0x00, 0x00}, {0x01, 0x01}, {0x02, 0x02}, {0x04, 0x04}, {0x20, 0x20},
      {0x08, 0x00},  // the volume-label bit
      {0x10, 0x00},  // the directory bit comes from the type
      {0x40, 0x00},  // device
      {0x80, 0x00},  // FILE_ATTRIBUTE_NORMAL, as Windows reports a file with no other bit
      {0xA7, 0x27}, {0x400 | 0x20, 0x20}, {0x2000 | 0x01, 0x01}, {0xFFFFFFFF, 0x27},
  };
  for (const Case& c : cases) EXPECT_EQ(DosBitsOfWord(c.Word), c.Bits) << std::hex << c.Word;
}

// The junction and mounted volume rows differ only in VolumeTarget, which pins the order of the
// tests in KindOf. The cloud, deduplicated and app link rows carry the reparse bit with tags that
// KindOf does not know and must stay plain files or folders. The row with a symlink tag but no
// reparse bit shows that the tag alone makes no link.
TEST(WindowsRulesTest, ReparseTagsSortEntries) {
  constexpr uint32_t Dir = AttrDirectory, Rp = AttrReparsePoint;
  struct Case {
    const char* What;
    uint32_t Attributes, Tag;
    bool VolumeTarget;
    EntryType Type;
    bool LinkToDirectory, MountRoot;
  } cases[] = {
      {"file", AttrArchive, 0, false, EntryType::Regular, false, false},
      {"normal file", AttrNormal, 0, false, EntryType::Regular, false, false},
      {"folder", Dir, 0, false, EntryType::Directory, false, false},
      {"file symlink", Rp | AttrArchive, TagSymlink, false, EntryType::Link, false, false},
      {"folder symlink", Rp | Dir, TagSymlink, false, EntryType::Link, true, false},
      {"junction", Rp | Dir, TagMountPoint, false, EntryType::Link, true, false},
      {"mounted volume", Rp | Dir, TagMountPoint, true, EntryType::Directory, false, true},
      {"cloud file", Rp | AttrArchive, 0x9000001A, false, EntryType::Regular, false, false},
      {"cloud folder", Rp | Dir, 0x9000701A, false, EntryType::Directory, false, false},
      {"deduplicated", Rp | AttrArchive, 0x80000013, false, EntryType::Regular, false, false},
      {"app execution link", Rp | AttrArchive, 0x8000001B, false, EntryType::Regular, false, false},
      {"tag without the reparse bit", AttrArchive, TagSymlink, false, EntryType::Regular, false, false},
      {"device", AttrDevice, 0, false, EntryType::Special, false, false},
  };
  for (const Case& c : cases) {
    // Both flags are compared in every row, so one set where it should stay false fails too.
    const EntryKind kind = KindOf(c.Attributes, c.Tag, c.VolumeTarget);
    EXPECT_EQ(kind.Type, c.Type) << c.What;
    EXPECT_EQ(kind.LinkToDirectory, c.LinkToDirectory) << c.What;
    EXPECT_EQ(kind.MountRoot, c.MountRoot) << c.What;
  }
}

// The volume prefix matches in either case but must be there in full: "Volume{x}" without the NT
// prefix is refused. For LinkTargetPath the three forms are a drive path, a UNC path that gets its
// two leading backslashes back, and a relative target that passes unchanged.
TEST(WindowsRulesTest, LinkTargets) {
  EXPECT_TRUE(IsVolumeTarget(u"\\??\\Volume{2eca078d-5cbc-43d3-aff8-7e8511f60d0e}\\"));
  EXPECT_TRUE(IsVolumeTarget(u"\\??\\volume{x}\\"));
  EXPECT_FALSE(IsVolumeTarget(u"\\??\\C:\\Users"));
  EXPECT_FALSE(IsVolumeTarget(u"Volume{x}"));
  EXPECT_EQ(LinkTargetPath(u"\\??\\C:\\Users\\me"), u"C:\\Users\\me");
  EXPECT_EQ(LinkTargetPath(u"\\??\\UNC\\server\\share\\d"), u"\\\\server\\share\\d");
  EXPECT_EQ(LinkTargetPath(u"..\\sibling"), u"..\\sibling");
}

TEST(WindowsRulesTest, ReservedDeviceNames) {
  // Lower case, extensions, a trailing blank and a trailing dot still name the device;
  // "AUX.tar.gz" is cut at its first dot. The failure text narrows each UTF-16 unit to a char,
  // which suits these ASCII names.
  for (const char16_t* name : {u"CON", u"con", u"PRN", u"AUX", u"NUL", u"nul.txt", u"COM1", u"com9.log", u"LPT1",
                               u"lpt9", u"CON ", u"NUL.", u"AUX.tar.gz"})
    EXPECT_TRUE(IsReservedDeviceName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  // Near misses: too long, too short, a digit outside 1 to 9, or a device name that stands only in
  // the extension.
  for (const char16_t* name : {u"CONSOLE", u"COM0", u"COM10", u"LPT", u"NULL", u"xCON", u"CO", u"readme.con", u""})
    EXPECT_FALSE(IsReservedDeviceName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
}

// A short name is kept as it is listed, whatever its pattern, unless it is empty or equal to the
// long name. Both cases give "", so a caller cannot tell them apart by the result.
TEST(WindowsRulesTest, StoredShortNames) {
  struct Case {
    std::u16string Short, Long, Kept;
  } cases[] = {
      {u"PROGRA~1", u"Program Files", u"PROGRA~1"},  // Windows' own alias
      {u"PROG~FBU", u"Program Files", u"PROG~FBU"},  // Wine's hashed one
      {u"", u"README.TXT", u""},                     // the long name is 8.3 already
      {u"", u"a long name.text", u""},               // a volume without short names
      {u"README.TXT", u"README.TXT", u""},           // the long name itself
      {u"FOO~1.TXT", u"foo.bar.txt", u"FOO~1.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredShortName(c.Short, c.Long), c.Kept);
}

// The block mixes drive entries with a variable and the "=::" entry, and writes drive D's name in
// lower case, so both the letter asked for and the one stored are matched without regard to case.
TEST(WindowsRulesTest, DriveDirectoriesFromTheEnvironmentBlock) {
  const std::vector<std::u16string> block = {u"=::=::\\",       u"=C:=C:\\Users\\me", u"=d:=D:\\work",
                                             u"=E:=F:\\other", u"PATH=C:\\Windows", u"=Q:=Q:"};
  EXPECT_EQ(DriveDirectoryIn(block, 'C'), u"C:\\Users\\me");
  EXPECT_EQ(DriveDirectoryIn(block, 'c'), u"C:\\Users\\me");
  EXPECT_EQ(DriveDirectoryIn(block, 'D'), u"D:\\work");
  EXPECT_EQ(DriveDirectoryIn(block, 'E'), u"");  // names another drive
  // "PATH=..." starts with P but not with "=", so it is no drive entry.
  EXPECT_EQ(DriveDirectoryIn(block, 'P'), u"");
  // "=Q:=Q:" has six units, one short of a value with a root backslash.
  EXPECT_EQ(DriveDirectoryIn(block, 'Q'), u"");
  EXPECT_EQ(DriveDirectoryIn(block, 'Z'), u"");
  EXPECT_FALSE(IsVariable(u"=C:=C:\\Users"));
  EXPECT_FALSE(IsVariable(u"=::=::\\"));
  EXPECT_FALSE(IsVariable(u""));
  EXPECT_TRUE(IsVariable(u"TAV=C:\\tav\\"));
}

// Blocks are multiplied by FragmentBytes before comparing, so the test holds the bytes and not the
// unit they are counted in. The cluster sizes are products, such as 128 * 4096 = 524288. In the
// row of zeros the sector falls back to 512 and the cluster to one sector.
TEST(WindowsRulesTest, VolumeFiguresPastTwoToTheThirtyTwoClusters) {
  struct Case {
    uint32_t SectorsPerCluster, BytesPerSector;
    uint64_t Total, Free;
    uint64_t Cluster;
  } cases[] = {
      {8, 512, 256ull << 30, 100ull << 30, 4096},
      {1, 512, 20ull << 40, 1ull << 40, 512},  // 2^35 clusters: the older call's 32-bit counts stop short
      {128, 4096, 1ull << 50, 0, 512 * 1024},
      {0, 0, 0, 0, 512},
  };
  for (const Case& c : cases) {
    const Volume v = VolumeOfFigures(c.SectorsPerCluster, c.BytesPerSector, c.Total, c.Free);
    EXPECT_TRUE(v.Ready);
    EXPECT_EQ(v.Blocks * v.FragmentBytes, c.Total);
    EXPECT_EQ(v.AvailableBlocks * v.FragmentBytes, c.Free);
    EXPECT_EQ(v.ClusterBytes, c.Cluster);
    // Relies on a cluster size above zero, even for the row of zeros.
    EXPECT_EQ(v.Blocks * v.FragmentBytes / v.ClusterBytes, c.Total / c.Cluster);
  }
  // 20 * 2^40 / 512 is 42949672960, ten times 2^32, so a count kept in 32 bits would fail here.
  EXPECT_GT(VolumeOfFigures(1, 512, 20ull << 40, 0).Blocks / 512, uint64_t(1) << 32);
}

TEST(WindowsRulesTest, FileTimes) {
  constexpr uint64_t Epoch = 116444736000000000ull;
  EXPECT_EQ(SecondsOfFileTime(Epoch), 0);
  // A day and all but one tick of the next second still reads 86400: the part of a second is
  // dropped.
  EXPECT_EQ(SecondsOfFileTime(Epoch + 10000000ull * 86400 + 9999999), 86400);
  // One tick before 1970 belongs to second -1, not 0.
  EXPECT_EQ(SecondsOfFileTime(Epoch - 1), -1);
  // A whole number of seconds before 1970, which the rounding must leave as it is.
  EXPECT_EQ(SecondsOfFileTime(0), -11644473600);
  // 15 ticks of 100 ns.
  EXPECT_EQ(NanosecondsOfFileTime(Epoch + 15), 1500);
}

}  // namespace
}  // namespace host::windows
