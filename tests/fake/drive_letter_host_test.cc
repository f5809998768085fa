// The DOS rules over a host whose drives are letters of its own, as
// Windows' are: the fake machine told its letters, writing host paths
// "X:\DIR\NAME", matching environment names without regard to case and
// listing the short names its volumes store.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake_tree.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/files.h"
#include "platform/program/world.h"
#include "platform/console/console_testing.h"

namespace {

class DriveLetterHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    fake::Machine& m = TestMachine();
    // C:, M: and Z:, as Wine gives them: no letter between them.
    for (const char* dir : {"/c", "/c/work", "/c/Program Files", "/m", "/m/sub", "/z", "/z/tmp"})
      fake::MakeDirectory(m, dir);
    fake::MakeFile(m, "/c/work/notes.txt", "notes");
    fake::MakeFile(m, "/m/m.txt", "m");
    fake::MakeFile(m, "/m/sub/Long Name File.text", "long");
    fake::MakeFile(m, "/m/sub/Long Name Files.text", "longer");
    fake::MakeFile(m, "/z/tmp/extfile.inf", "");
    fake::Change(m, "/m/sub/Long Name Files.text", [](fake::Node& n) { n.ShortName = "LONGNA~1.TEX"; });
    fake::Change(m, "/c/Program Files", [](fake::Node& n) { n.ShortName = "PROGRA~1"; });
    m.DriveLetters = {{'C', "/c"}, {'M', "/m"}, {'Z', "/z"}};
    m.CaseBlindEnvironment = true;
    ASSERT_TRUE(fake::SetWorkingDirectory(m, "/c/work"));
    Services = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
  }
  void TearDown() override { StartDosServices({}); }

  std::vector<std::string> Arguments(std::vector<std::string> typed) {
    SetCommandLine(typed);
    std::vector<std::string> arguments;
    for (int i = 1; i <= ArgumentCount(); ++i) arguments.push_back(ArgumentText(i));
    return arguments;
  }

  std::shared_ptr<DosWorld> Services;
};

TEST_F(DriveLetterHostTest, TheDrivesAreTheHostsLetters) {
  std::string table;
  for (const DriveSummary& drive : ListDrives()) table += std::string(1, drive.Letter) + "=" + drive.MountPoint + " ";
  EXPECT_EQ(table, "C=C:\\ M=M:\\ Z=Z:\\ ");
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(ExpandPath("notes.txt"), "C:\\WORK\\NOTES.TXT");
  SearchRecord record;
  FindFirstEntry("M:\\M.TXT", AnyFile, record);
  EXPECT_EQ(SearchStatus, 0);
  FindFirstEntry("D:\\*.*", AnyFile, record);  // no drive between C: and M:
  EXPECT_NE(SearchStatus, 0);
}

TEST_F(DriveLetterHostTest, EachDriveKeepsTheCurrentDirectoryTheHostHoldsForIt) {
  // As Windows keeps them in "=M:" and "=Z:": one that is there, one gone.
  TestMachine().DriveDirectories = {{'M', "M:\\sub"}, {'Z', "Z:\\gone"}};
  const struct {
    std::string Path, Expanded;
  } cases[] = {
      {"M:LONGNA~1.TEX", "M:\\SUB\\LONGNA~1.TEX"},
      {"M:..\\M.TXT", "M:\\M.TXT"},
      {"M:\\M.TXT", "M:\\M.TXT"},
      {"Z:EXTFILE.INF", "Z:\\EXTFILE.INF"},  // a directory that is gone leaves the root
      {"notes.txt", "C:\\WORK\\NOTES.TXT"},  // the working directory's drive keeps its own
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.Path), c.Expanded) << c.Path;
  SearchRecord record;
  FindFirstEntry("M:LONGNA~1.TEX", AnyFile, record);
  EXPECT_EQ(SearchStatus, 0);
  EXPECT_EQ(Arguments({"M:Long Name File.text"}), std::vector<std::string>{"M:Long Name File.text"});
}

TEST_F(DriveLetterHostTest, ArgumentsAreDosTextOnTheirOwnDrives) {
  const struct {
    std::string Typed, Dos;
  } cases[] = {
      {"M:\\m.txt", "M:\\m.txt"},
      {"m:\\sub\\", "m:\\sub\\"},
      {"notes.txt", "notes.txt"},
      {"..\\work\\notes.txt", "..\\work\\notes.txt"},
      {"Z:\\tmp\\extfile.inf", "Z:\\tmp\\extfile.inf"},
      // A long name typed in full is a typed name; one beside a stored short
      // name keeps its text.
      {"M:\\sub\\Long Name File.text", "M:\\sub\\Long Name File.text"},
      {"C:\\Program Files", "C:\\Program Files"},
  };
  for (const auto& c : cases) EXPECT_EQ(Arguments({c.Typed}), std::vector<std::string>{c.Dos}) << c.Typed;
}

TEST_F(DriveLetterHostTest, ShortNamesTheVolumeStoresAreTheDosNames) {
  const struct {
    std::string Pattern, Found;
  } cases[] = {
      {"M:\\SUB\\LONGNA~1.TEX", "LONGNA~1.TEX"},  // stored for "Long Name Files.text"
      {"M:\\SUB\\LONGNA~2.TEX", "LONGNA~2.TEX"},  // the alias made avoids it
      {"C:\\PROGRA~1", "PROGRA~1"},
  };
  for (const auto& c : cases) {
    SearchRecord record;
    FindFirstEntry(c.Pattern, AnyFile, record);
    EXPECT_EQ(SearchStatus, 0) << c.Pattern;
    EXPECT_EQ(record.Name, c.Found) << c.Pattern;
  }
  SearchRecord record;
  FindFirstEntry("M:\\SUB\\LONGNA~1.TEX", AnyFile, record);
  EXPECT_EQ(record.Size, 6);  // "longer": the entry whose name is stored
  FindFirstEntry("M:\\SUB\\LONGNA~2.TEX", AnyFile, record);
  EXPECT_EQ(record.Size, 4);
}

TEST_F(DriveLetterHostTest, EnvironmentNamesAreCaseBlindAndTheirPathsDosText) {
  const struct {
    const char* Name;
    const char* Value;
    const char* Asked;
    std::string Found;
  } cases[] = {
      {"Tav", "Z:\\tmp\\", "TAV", "Z:\\tmp\\"},
      {"tav", "..\\work", "TAV", "..\\work"},
      {"Path", "C:\\x", "PATH", "C:\\x"},
      {"OTHER", "x", "TAV", ""},
  };
  for (const auto& c : cases) {
    TestMachine().Environment.clear();
    fake::SetEnvironment(TestMachine(), c.Name, c.Value);
    EXPECT_EQ(EnvironmentValue(c.Asked), c.Found) << c.Name;
  }
}

TEST_F(DriveLetterHostTest, HostPathsAreWrittenWithTheHostsSyntax) {
  EXPECT_FALSE(host::IsHostPath("a/b"));  // every argument is DOS text
  EXPECT_EQ(host::HostPathMark(), 0);
  EXPECT_EQ(host::WorkingDirectory(), "C:\\work");
  EXPECT_EQ(host::JoinPath("M:\\", "sub"), "M:\\sub");
  const struct {
    const char* Path;
    const char* Directory;
    bool Below;
    const char* Rest;
  } cases[] = {
      {"M:\\sub\\x", "M:\\", true, "sub\\x"},
      {"M:\\sub", "M:\\sub", true, ""},
      {"M:\\subway", "M:\\sub", false, ""},
      {"C:\\work", "M:\\", false, ""},
  };
  for (const auto& c : cases) {
    std::string below;
    EXPECT_EQ(host::PathBelow(c.Path, c.Directory, below), c.Below) << c.Path;
    if (c.Below) {
      EXPECT_EQ(below, c.Rest) << c.Path;
    }
  }
  const host::PathParts parts = host::SplitHostPath("M:\\sub/x\\", true);
  EXPECT_EQ(parts.Start, "M:\\");
  EXPECT_EQ(parts.Components, (std::vector<std::string>{"sub", "x"}));
  EXPECT_TRUE(parts.Trailing);
}

TEST_F(DriveLetterHostTest, TheWholeProgramReportsOnTheHostsDrive) {
  TestMachine().Environment.clear();
  fake::SetEnvironment(TestMachine(), "tav", "Z:\\tmp\\");
  const ProgramRun run = RunProgramWith({"M:\\m.txt"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("File : M:\\M.TXT"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Drive : M."), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("C:\\:"), std::string::npos) << run.Output;
}

}  // namespace
