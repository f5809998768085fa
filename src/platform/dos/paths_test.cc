/*
 * Checks how DOS paths are split and expanded, and how command line arguments and environment
 * values become DOS text. Most tests run a table of inputs through one function. The command line
 * and the environment are state that a setter replaces and a getter reads back, so each case sets
 * its own, and the tests remove the variables they leave set.
 */
#include <gtest/gtest.h>

#include "dos_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_testing.h"

namespace {

TEST(SplitPathTest, DirectoryNameAndExtension) {
  struct Case {
    const char *Path, *Directory, *Name, *Extension;
  };
  // The directory keeps its closing separator or colon and the extension its dot. The name is cut
  // to 8 characters and the extension to 4 with its dot, so LONGNAME1.TEXT gives LONGNAME and
  // .TEX. The extension starts at the first dot, hence an empty name for "..".
  const Case cases[] = {
      {"C:\\WORK\\README.TXT", "C:\\WORK\\", "README", ".TXT"},
      {"C:README.TXT", "C:", "README", ".TXT"},
      {"SUB\\FOO.TXT", "SUB\\", "FOO", ".TXT"},
      {"LONGNAME1.TEXT", "", "LONGNAME", ".TEX"},
      {"C:\\", "C:\\", "", ""},
      {"..", "", "", ".."},
      {".", "", "", "."},
      {"A.B.C", "", "A", ".B.C"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string directory, name, extension;
    SplitPath(c.Path, directory, name, extension);
    EXPECT_EQ(directory, c.Directory) << c.Path;
    EXPECT_EQ(name, c.Name) << c.Path;
    EXPECT_EQ(extension, c.Extension) << c.Path;
  }
  const std::string deep = "C:\\" + std::string(300, 'D') + "\\X.TXT";  // no 67-character cut
  std::string directory, name, extension;
  SplitPath(deep, directory, name, extension);
  // 3 characters for the drive and root, 300 for the component and 1 for the closing separator
  // make 304.
  EXPECT_EQ(directory.size(), 304u);
}

TEST(CommandLineTest, ArgumentsAreKeptWholeAndHostPathsBecomeDosPaths) {
  struct Case {
    std::vector<std::string> Argv;
    std::vector<std::string> Arguments;
  };
  // Blank arguments are dropped and outer blanks trimmed, while quotes and control characters
  // stay. The UTF-8 é becomes its CP437 byte 82h; the euro sign has no place in that code page and
  // becomes an underscore.
  const Case cases[] = {
      {{}, {}},
      {{"   ", "\t"}, {}},
      {{"readme.txt", "second"}, {"readme.txt", "second"}},
      {{"\"my file\""}, {"\"my file\""}},
      {{"  x.txt \t"}, {"x.txt"}},
      {{"/etc/hostname"}, {"C:\\etc\\hostname"}},
      {{"sub/foo.txt"}, {"sub\\foo.txt"}},
      {{"a\x01" "b"}, {"a\x01" "b"}},
      {{"caf\xc3\xa9\xe2\x82\xac"}, {"caf\x82_"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("tav")};
    for (const std::string& a : c.Argv) argv.push_back(const_cast<char*>(a.c_str()));
    SetCommandLine(int(argv.size()), argv.data());
    ASSERT_EQ(ArgumentCount(), int(c.Arguments.size()));
    for (size_t i = 0; i < c.Arguments.size(); ++i) EXPECT_EQ(ArgumentText(int(i + 1)), c.Arguments[i]);
    // One past the last argument reads as empty text.
    EXPECT_EQ(ArgumentText(int(c.Arguments.size() + 1)), "");
  }
  std::string longArgument(5000, 'x');
  std::vector<char*> argv = {const_cast<char*>("tav"), longArgument.data()};
  SetCommandLine(2, argv.data());
  EXPECT_EQ(ArgumentText(1).size(), 5000u);
}

TEST(EnvironmentTest, NamesAreUpperCasedAndHostPathsConverted) {
  SetEnvironmentValue("TAV", "/");
  EXPECT_EQ(EnvironmentValue("tav"), "C:\\");
  SetEnvironmentValue("TAV", "");
  EXPECT_EQ(EnvironmentValue("TAV"), "");
  UnsetEnvironmentValue("TAV");
  EXPECT_EQ(EnvironmentValue("TAV"), "");
  // A longer name that begins with TAV must not answer for it.
  SetEnvironmentValue("TAVX", "other");
  EXPECT_EQ(EnvironmentValue("TAV"), "");
  UnsetEnvironmentValue("TAVX");
}

class ExpandPathTest : public DosTreeTest {};

TEST_F(ExpandPathTest, RelativeNamesTakeTheCurrentDirectoryInDosNames) {
  MakeDirectory(Host("Work Files"));
  MakeDirectory(Host("Work Files/sub"));
  UseWorkingDirectory("Work Files/sub");
  struct Case {
    const char *Path, *Expanded;
  };
  // Components above the root are dropped, so three ".." from two levels down stop at C:\. A and B
  // do not exist in the tree: their dots are resolved as text.
  const Case cases[] = {
      {"readme.txt", "C:\\WORKFI~1\\SUB\\README.TXT"},
      {".", "C:\\WORKFI~1\\SUB"},
      {"..", "C:\\WORKFI~1"},
      {"..\\..\\..", "C:\\"},
      {"c:foo.txt", "C:\\WORKFI~1\\SUB\\FOO.TXT"},
      {"C:\\A\\.\\B\\..\\C", "C:\\A\\C"},
      {"C:", "C:\\WORKFI~1\\SUB"},
      {"D:FOO", "D:\\FOO"},
      {"\\X", "C:\\X"},
      {"\x82.txt", "C:\\WORKFI~1\\SUB\\\x82.TXT"},  // only a to z are upper-cased: é stays é
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.Path), c.Expanded) << c.Path;
  UseWorkingDirectory("");
  EXPECT_EQ(ExpandPath("."), "C:\\");
}

// A host path whose directory part does not exist is only converted, "/" to
// "\\", and names no drive; one whose directory exists is written on the drive
// that holds it. The same for a value of TAV.
TEST_F(ExpandPathTest, AHostPathWhoseDirectoryDoesNotExistIsOnlyConverted) {
  MakeDirectory(Host("m"));
  MapDrive('E', Host("m"));
  // The expected text of an unconverted path is the root with its separators turned.
  std::string root = Root;
  for (char& c : root)
    if (c == '/') c = '\\';
  struct Case {
    std::string Typed, Argument;
  };
  // Only the directory part has to exist: m/x.txt was never created, yet it is written on E:, with
  // its letters as typed.
  const Case cases[] = {
      {Host("m/nosuch/x.txt"), root + "\\m\\nosuch\\x.txt"},
      {Host("m/nosuch/"), root + "\\m\\nosuch\\"},
      {Host("nosuch/deeper/x.txt"), root + "\\nosuch\\deeper\\x.txt"},
      {Host("m/x.txt"), "E:\\x.txt"},
      {Host("m/"), "E:\\"},
      {"nosuch/x.txt", "nosuch\\x.txt"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("tav"), const_cast<char*>(c.Typed.c_str())};
    SetCommandLine(2, argv.data());
    EXPECT_EQ(ArgumentText(1), c.Argument) << c.Typed;
  }
  SetEnvironmentValue("TAV", Host("m/nosuch/"));
  EXPECT_EQ(EnvironmentValue("TAV"), root + "\\m\\nosuch\\");
  SetEnvironmentValue("TAV", Host("m/"));
  EXPECT_EQ(EnvironmentValue("TAV"), "E:\\");
  UnsetEnvironmentValue("TAV");
  MapDrive('E', "");
}

}  // namespace
