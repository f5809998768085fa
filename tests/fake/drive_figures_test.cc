// Drive figures of every size a file system may report, through the DOS
// drive services and a whole run's report: bytes are blocks x fragment,
// held at the largest signed 64-bit value; clusters are those bytes over the
// cluster, which is the fragment unless the file system allocates in larger
// units; sectors per cluster are the cluster over the sector.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>

#include "fake_tree.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/world.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

struct FiguresCase {
  const char* What;
  uint64_t Blocks, AvailableBlocks, FragmentBytes, SectorBytes, ClusterBytes;
  int64_t TotalBytes, FreeBytes;
  uint64_t TotalClusters, AvailableClusters, SectorsPerCluster;
  const char* Space;  // the report's Space line
};

constexpr int64_t Most = INT64_MAX;
constexpr uint64_t All = UINT64_MAX;

// clang-format off
const FiguresCase Figures[] = {
    {"an ordinary disk", 1000, 600, 4096, 512, 0,
     4096000, 2457600, 1000, 600, 8, "   Space : 4000.00 Kb or 3.91 Mb (1000 clusters)."},
    // how network and object stores report "unlimited"
    {"2^64 - 1 blocks", All, All, 4096, 512, 0,
     Most, Most, 2251799813685247, 2251799813685247, 8,
     "   Space : 9007199254740992.00 Kb or 8796093022208.00 Mb (2251799813685247 clusters)."},
    {"2^52 blocks of 4096 bytes: exactly 2^64 bytes", uint64_t(1) << 52, 1, 4096, 512, 0,
     Most, 4096, 2251799813685247, 1, 8,
     "   Space : 9007199254740992.00 Kb or 8796093022208.00 Mb (2251799813685247 clusters)."},
    {"the largest that fits", uint64_t(Most) / 4096, 0, 4096, 512, 0,
     int64_t(uint64_t(Most) / 4096 * 4096), 0, 2251799813685247, 0, 8,
     "   Space : 9007199254740988.00 Kb or 8796093022208.00 Mb (2251799813685247 clusters)."},
    {"one block past the signed limit", (uint64_t(1) << 51), 0, 4096, 512, 0,
     Most, 0, 2251799813685247, 0, 8,
     "   Space : 9007199254740992.00 Kb or 8796093022208.00 Mb (2251799813685247 clusters)."},
    // ext4 with bigalloc: 4096-byte blocks allocated in clusters of 16
    {"clusters of 64 KiB over blocks of 4 KiB", 8192, 4096, 4096, 512, 65536,
     33554432, 16777216, 512, 256, 128, "   Space : 32768.00 Kb or 32.00 Mb (512 clusters)."},
    {"4096-byte sectors", 1000, 10, 4096, 4096, 0,
     4096000, 40960, 1000, 10, 1, "   Space : 4000.00 Kb or 3.91 Mb (1000 clusters)."},
    {"a fragment smaller than a sector", 1000, 10, 256, 512, 0,
     256000, 2560, 1000, 10, 1, "   Space : 250.00 Kb or 0.24 Mb (1000 clusters)."},
};
// clang-format on

class DriveFiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    MakeDirectory("/mnt");
    Volume = &AttachVolume("/mnt/big", "BIG", "fuse.objects", "objects");
  }
  void TearDown() override { StartDosServices({}); }

  fake::FileSystem* Volume = nullptr;
};

TEST_F(DriveFiguresTest, BytesHoldTheirLimitAndClustersFollowTheBytes) {
  constexpr uint8_t D = 4;  // the mount's drive
  for (const FiguresCase& c : Figures) {
    Volume->Blocks = c.Blocks;
    Volume->AvailableBlocks = c.AvailableBlocks;
    Volume->FragmentBytes = c.FragmentBytes;
    Volume->SectorBytes = c.SectorBytes;
    Volume->ClusterBytes = c.ClusterBytes;
    const auto world = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
    EXPECT_EQ(DriveTotalBytes(D), c.TotalBytes) << c.What;
    EXPECT_EQ(DriveFreeBytes(D), c.FreeBytes) << c.What;
    const DriveGeometry g = ReadDriveGeometry(D);
    EXPECT_EQ(g.TotalClusters, c.TotalClusters) << c.What;
    EXPECT_EQ(g.AvailableClusters, c.AvailableClusters) << c.What;
    EXPECT_EQ(g.SectorsPerCluster, c.SectorsPerCluster) << c.What;
    EXPECT_EQ(g.BytesPerSector, c.SectorBytes) << c.What;
    const ProgramRun run = RunProgramWith({"/mnt/big"});
    EXPECT_EQ(run.ExitCode, 0) << c.What;
    // A line longer than the screen's 80 columns goes on in the next row.
    std::string joined;
    for (const std::string& line : run.Lines()) joined += line.size() == 80 ? line : line + "\n";
    EXPECT_NE(joined.find(std::string(c.Space) + "\n"), std::string::npos) << c.What << "\n" << run.Output;
  }
}

}  // namespace
