// The drive table past Z: on a machine with more mounts than letters. D: to
// Z: go to the first 23 mounts that hold files, in mount order; a mount
// beyond them has no letter and is a directory of the drive that holds it,
// until the run needs it: then it takes the last letter from Z: down that no
// needed drive holds.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake_tree.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/world.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

// The mounts in the order they were mounted: not the order of their names.
// The first 23 take D: to Z:.
const char* const MountOrder[] = {
    "v01", "v08", "v15", "v22", "v29", "v06", "v13", "v20", "v27", "v04", "v11", "v18",  // D: to O:
    "v25", "v02", "v09", "v16", "v23", "v30", "v07", "v14", "v21", "v28", "v05",         // P: to Z:
    "v12", "v19", "v26", "v03", "v10", "v17", "v24",                                     // no letter
};

// "C=/ D=/mnt/v01 ...": the drives as ListDrives gives them.
std::string Table() {
  std::string text;
  for (const DriveSummary& drive : ListDrives()) {
    if (!text.empty()) text += ' ';
    text += std::string(1, drive.Letter) + "=" + drive.MountPoint;
  }
  return text;
}

// The table of the first 23 mounts, but for the drives in `changes`, which
// hold the mounts given there.
std::string TableWith(std::vector<std::pair<char, std::string>> changes) {
  std::string text = "C=/";
  for (int i = 0; i < 23; ++i) {
    std::string point = std::string("/mnt/") + MountOrder[i];
    for (const auto& [letter, mount] : changes)
      if (letter == 'D' + i) point = mount;
    text += std::string(" ") + char('D' + i) + "=" + point;
  }
  return text;
}

// The arguments as the command line makes them DOS text.
std::vector<std::string> Arguments(std::vector<std::string> typed) {
  std::vector<char*> argv = {const_cast<char*>("tav")};
  for (std::string& t : typed) argv.push_back(t.data());
  SetCommandLine(int(argv.size()), argv.data());
  std::vector<std::string> arguments;
  for (int i = 1; i <= ArgumentCount(); ++i) arguments.push_back(ArgumentText(i));
  return arguments;
}

class DriveTablePastZTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    MakeDirectory("/mnt");
    size_t mounted = 0;
    for (const char* name : MountOrder) {
      fake::FileSystem& system = AttachVolume(std::string("/mnt/") + name, name);
      fake::MakeFile(TestMachine(), std::string("/mnt/") + name + "/x.txt", name);
      system.Blocks = 100 + mounted;
      // File systems of the kernel's and a mount on a file, among them, take no letter.
      if (++mounted == 10) {
        MakeDirectory("/proc");
        fake::Attach(TestMachine(), fake::MakeFileSystem(TestMachine()), "/proc", "proc", "proc");
        fake::AddTableEntry(TestMachine(), {"/etc/hostname", "ext4", "/dev/other", 0, false, true});
      }
    }
    Services = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
  }
  // The next test starts from a table of its own machine.
  void TearDown() override { StartDosServices({}); }

  std::shared_ptr<DosWorld> Services;
};

TEST_F(DriveTablePastZTest, LettersGoToTheMountsInMountOrderUpToZ) {
  EXPECT_EQ(Table(), TableWith({}));
  const std::vector<DriveSummary> drives = ListDrives();
  ASSERT_EQ(drives.size(), 24u);
  EXPECT_EQ(drives[1].Label, "V01");
  EXPECT_EQ(drives[23].Label, "V05");
  EXPECT_EQ(drives[23].TotalBytes, int64_t(100 + 22) * 4096);
  // Every mount, lettered or not, is a mount point (10h and 40h) of the
  // drive that holds it, and is not entered.
  SearchRecord record;
  int mountPoints = 0;
  FindFirstEntry("C:\\MNT\\*.*", AnyFile, record);
  for (; SearchStatus == 0; FindNextEntry(record)) {
    if (record.Name[0] == '.') continue;
    EXPECT_EQ(record.Attr, DirectoryBit | LinkBit) << record.Name;
    ++mountPoints;
  }
  EXPECT_EQ(mountPoints, 30);
}

TEST_F(DriveTablePastZTest, AMountTheRunNeedsTakesTheLastLetterNoNeededDriveHolds) {
  struct Step {
    std::string Typed, Dos, Table;
  };
  const Step steps[] = {
      // Past Z: the needed mount takes Z:, whose mount loses its letter.
      {"/mnt/v24/x.txt", "Z:\\x.txt", TableWith({{'Z', "/mnt/v24"}})},
      // Z: is needed now: the next one takes Y:, even the mount that was Z:.
      {"/mnt/v05/x.txt", "Y:\\x.txt", TableWith({{'Z', "/mnt/v24"}, {'Y', "/mnt/v05"}})},
      // A lettered one keeps its letter, and is needed from now on.
      {"/mnt/v21/x.txt", "X:\\x.txt", TableWith({{'Z', "/mnt/v24"}, {'Y', "/mnt/v05"}})},
      {"/mnt/v12/x.txt", "W:\\x.txt", TableWith({{'Z', "/mnt/v24"}, {'Y', "/mnt/v05"}, {'W', "/mnt/v12"}})},
      // The holder of them all is C:.
      {"/mnt", "C:\\mnt", TableWith({{'Z', "/mnt/v24"}, {'Y', "/mnt/v05"}, {'W', "/mnt/v12"}})},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Arguments({step.Typed}), std::vector<std::string>{step.Dos}) << step.Typed;
    EXPECT_EQ(Table(), step.Table) << step.Typed;
  }
  SearchRecord record;
  FindFirstEntry("Z:\\X.TXT", AnyFile, record);
  EXPECT_EQ(SearchStatus, 0);
  EXPECT_EQ(record.Size, 3);
  FindFirstEntry("T:\\X.TXT", AnyFile, record);  // v23's letter, never taken
  EXPECT_EQ(SearchStatus, 0);
}

TEST_F(DriveTablePastZTest, TheWorkingDirectoryOnAMountPastZTakesZ) {
  ASSERT_TRUE(fake::SetWorkingDirectory(TestMachine(), "/mnt/v19"));
  Services = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
  EXPECT_EQ(CurrentDrive(), 26);
  EXPECT_EQ(ExpandPath("x.txt"), "Z:\\X.TXT");
  EXPECT_EQ(Table(), TableWith({{'Z', "/mnt/v19"}}));
}

TEST_F(DriveTablePastZTest, WhenEveryLetterIsNeededAMountPastZIsADirectoryOfItsHolder) {
  std::vector<std::string> typed, dos;
  for (int i = 0; i < 23; ++i) {
    typed.push_back(std::string("/mnt/") + MountOrder[i] + "/x.txt");
    dos.push_back(std::string(1, char('D' + i)) + ":\\x.txt");
  }
  typed.push_back("/mnt/v24/x.txt");
  dos.push_back("C:\\mnt\\v24\\x.txt");
  // One target a run, the table kept from run to run of the same world: each
  // needs its mount's letter in turn.
  std::vector<std::string> shown;
  for (const std::string& path : typed) shown.push_back(Arguments({path}).at(0));
  EXPECT_EQ(shown, dos);
  EXPECT_EQ(Table(), TableWith({}));
}

}  // namespace
