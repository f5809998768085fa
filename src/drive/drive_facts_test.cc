#include "drive/drive_facts.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "dos_fixture.h"
#include "driver/run_state.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_testing.h"

namespace {

class DriveFactsTest : public DosTreeTest {
 protected:
  std::string LabelOf(const std::string& given, char letter = 'C') {
    MapDrive('C', Root, given);
    RunState.DriveNumber = uint8_t(letter - 0x40);
    RunState.TargetEntry = SearchRecord{};
    FindVolumeLabel();
    return RunState.TargetEntry.Name;
  }
};

TEST_F(DriveFactsTest, TheLabelLosesOnlyTheDotTheSearchPutsIn) {
  WriteHostFile(Host("a.txt"), "");
  const std::pair<const char*, const char*> cases[] = {
      {"MYDISK", "MYDISK"},
      {"mydisklabel", "MYDISKLABEL"},   // delivered as MYDISKLA.BEL
      {"disk.v2", "DISK.V2"},          // a host label's own dots stay
      {"v1.2data", "V1.2DATA"},
      {"ab.cdefghij", "AB.CDEFGHIJ"},  // delivered as AB.CDEFG.HIJ
      {"ABCDEFGHIJ KLM", "ABCDEFGHIJ"},  // cut to 11, the trailing blank dropped
      {"Btrfs Data Volume", "BTRFS DATA"},
      {"end.", "END."},
      {"much longer than eleven", "MUCH LONGER"},
      {"   ", "None"},
      {"", "None"},
  };
  for (auto [given, shown] : cases) EXPECT_EQ(LabelOf(given), shown) << given;
  EXPECT_EQ(LabelOf("MYDISK", 'B'), "None");  // a drive that is not ready
}

TEST_F(DriveFactsTest, TheLabelEntryComesFirstInARootListing) {
  WriteHostFile(Host("a.txt"), "");
  MapDrive('C', Root, "MyDiskLabel");
  SearchRecord record;
  FindFirstEntry("C:\\*.*", AnyFile, record);
  EXPECT_EQ(record.Name, "MYDISKLA.BEL");
  EXPECT_EQ(record.Attr, VolumeLabelBit);
  FindNextEntry(record);
  EXPECT_EQ(record.Name, "A.TXT");
  FindFirstEntry("C:\\*.*", AnyFile & ~VolumeLabelBit, record);
  EXPECT_EQ(record.Name, "A.TXT");
}

TEST_F(DriveFactsTest, DriveFiguresComeFromStatvfs) {
  MapDrive('C', "/");
  HostVolumeFigures vfs;
  ASSERT_TRUE(ReadHostVolume("/", vfs));
  EXPECT_EQ(DriveTotalBytes(3), int64_t(vfs.Blocks * vfs.FragmentBytes));
  const DriveGeometry g = ReadDriveGeometry(3);
  EXPECT_EQ(g.TotalClusters, vfs.Blocks);
  EXPECT_EQ(g.SectorsPerCluster * g.BytesPerSector, vfs.FragmentBytes);
  // Free space moves while other programs run: it must lie between two readings.
  const int64_t free = DriveFreeBytes(3);
  HostVolumeFigures after;
  ASSERT_TRUE(ReadHostVolume("/", after));
  const int64_t low = int64_t(std::min(vfs.AvailableBlocks, after.AvailableBlocks) * vfs.FragmentBytes);
  const int64_t high = int64_t(std::max(vfs.AvailableBlocks, after.AvailableBlocks) * vfs.FragmentBytes);
  // Other programs (the suite's own tests among them) may take and give back
  // space in between: 256 MiB of slack.
  constexpr int64_t Slack = int64_t(256) << 20;
  EXPECT_GE(free, low - Slack);
  EXPECT_LE(free, high + Slack);
}

// The figures themselves are checked against statvfs above; here each lands
// in its own parameter.
TEST_F(DriveFactsTest, GeometryComesInTheGivenOrder) {
  MapDrive('C', "/");
  uint64_t availableClusters = 1, totalClusters = 1, sectorsPerCluster = 1, bytesPerSector = 1;
  const DriveGeometry before = ReadDriveGeometry(3);
  QueryDriveGeometry(3, availableClusters, totalClusters, sectorsPerCluster, bytesPerSector);
  const DriveGeometry after = ReadDriveGeometry(3);
  EXPECT_EQ(totalClusters, before.TotalClusters);
  EXPECT_EQ(sectorsPerCluster, before.SectorsPerCluster);
  EXPECT_EQ(bytesPerSector, before.BytesPerSector);
  // Space that other programs take and give back in between: 65,536 clusters of slack.
  EXPECT_GE(availableClusters + 65536, std::min(before.AvailableClusters, after.AvailableClusters));
  EXPECT_LE(availableClusters, std::max(before.AvailableClusters, after.AvailableClusters) + 65536);
  EXPECT_LE(availableClusters, totalClusters);
  QueryDriveGeometry(2, availableClusters, totalClusters, sectorsPerCluster, bytesPerSector);
  EXPECT_EQ((std::vector<uint64_t>{availableClusters, totalClusters, sectorsPerCluster, bytesPerSector}),
            (std::vector<uint64_t>{0, 0, 65535, 0}));
  EXPECT_EQ(UsedBytes(2), 0);  // -1 minus -1
  // Free space moves while other programs write: the used bytes lie between two readings.
  const int64_t freeBefore = DriveFreeBytes(3);
  const int64_t used = UsedBytes(3);
  const int64_t freeAfter = DriveFreeBytes(3);
  EXPECT_GE(used, DriveTotalBytes(3) - std::max(freeBefore, freeAfter) - (int64_t(256) << 20));
  EXPECT_LE(used, DriveTotalBytes(3) - std::min(freeBefore, freeAfter) + (int64_t(256) << 20));
}

TEST_F(DriveFactsTest, ARootHasAnEntryOnlyForTheRun) {
  SearchRecord record;
  SetModifyTime(Root, 889870064);
  UseUtcZone();
  EXPECT_TRUE(ReadRootEntry("C:\\", record));
  EXPECT_EQ(record.Attr, DirectoryBit);
  EXPECT_EQ(record.Size, 0);
  DateTime time;
  UnpackDosTime(record.Time, time);
  EXPECT_EQ(time.Year, 1998);
  EXPECT_FALSE(ReadRootEntry("C:\\X", record));
  EXPECT_FALSE(ReadRootEntry("B:\\", record));
}

}  // namespace
