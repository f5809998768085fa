// The label of a real ext4 file system, read as an ordinary program would:
// the test mounts a loop image in a mount namespace of its own.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "drive/drive_facts.h"
#include "driver/run_state.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "test_tree.h"
#include "platform/dos/dos_testing.h"
#include "platform/console/console_testing.h"

namespace {

TEST(VolumeLabelTest, TheLabelOfALoopMountedFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
  if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 is not installed";
  // A mount namespace of this test process's own, private all the way down:
  // what it mounts goes away with it, whatever happens.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no private mount namespace here";
  StartSilentConsole();
  const std::string dir = MakeTempDirectory();
  const std::string image = dir + "/disk.img", mountPoint = dir + "/mnt";
  MakeDirectory(mountPoint);
  for (auto [label, shown] : {std::pair{"MYDISK08", "MYDISK08"}, {"mydisklabel", "MYDISKLABEL"},
                              {"v1.2data", "V1.2DATA"}, {"ab.cdefghij", "AB.CDEFGHIJ"},
                              {"'ABCDEFGHIJ KLM'", "ABCDEFGHIJ"}, {"end.", "END."}}) {
    const std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -F -q -L " + label + " " + image;
    ASSERT_EQ(std::system(make.c_str()), 0);
    if (std::system(("mount -o loop,ro " + image + " " + mountPoint + " 2>/dev/null").c_str()) != 0) {
      RemoveTree(dir);
      GTEST_SKIP() << "a loop mount is refused here";
    }
    MapDrive('C', mountPoint);
    RunState.DriveNumber = 3;
    FindVolumeLabel();
    EXPECT_EQ(RunState.TargetEntry.Name, shown);
    const std::vector<DriveSummary> drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].Letter, 'C');
    EXPECT_EQ(drives[0].Label, shown);  // the drive table shows it as the report does
    RunState.TargetEntry = SearchRecord{};  // the search holds the mounted root open
    EXPECT_EQ(std::system(("umount " + mountPoint).c_str()), 0);
  }
  MapDrive('C', "/");
  RemoveTree(dir);
}

}  // namespace
