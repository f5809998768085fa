// Volume labels of every shape, from the file system's own label through the
// drive table's entry name (DriveLabelName), the report's label
// (FindVolumeLabel), the --drives table, and a whole run's report line. The
// table holds what the code does with each today: a change of the label rule
// is a change of its rows.
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "drive/drive_facts.h"
#include "driver/run_state.h"
#include "fake_tree.h"
#include "platform/codepage/cp437.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/program/world.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

struct LabelCase {
  const char* Label;   // as the file system keeps it (UTF-8)
  const char* Entry;   // the volume-label entry a search delivers (CP437)
  const char* Report;  // the report's "Volume label" (CP437)
  const char* Drives;  // --drives' label column (CP437; "" for none)
};

// clang-format off
const LabelCase Labels[] = {
    // Label                       Entry              Report            --drives
    {"",                           "",                "None",           ""},
    {"A",                          "A",               "A",              "A"},
    {"MYDISK",                     "MYDISK",          "MYDISK",         "MYDISK"},
    {"ABCDEFGH",                   "ABCDEFGH",        "ABCDEFGH",       "ABCDEFGH"},
    {"ABCDEFGHI",                  "ABCDEFGH.I",      "ABCDEFGHI",      "ABCDEFGHI"},
    {"ABCDEFGHIJK",                "ABCDEFGH.IJK",    "ABCDEFGHIJK",    "ABCDEFGHIJK"},
    {"mydisklabel",                "MYDISKLA.BEL",    "MYDISKLABEL",    "MYDISKLABEL"},
    {"backup2024",                 "BACKUP20.24",     "BACKUP2024",     "BACKUP2024"},
    {"much longer than eleven",    "MUCH LON.GER",    "MUCH LONGER",    "MUCH LONGER"},
    {"ABCDEFGHIJKL",               "ABCDEFGH.IJK",    "ABCDEFGHIJK",    "ABCDEFGHIJK"},
    {"MY DISK",                    "MY DISK",         "MY DISK",        "MY DISK"},
    {"DISK   ",                    "DISK",            "DISK",           "DISK"},
    {"  LEAD",                     "  LEAD",          "  LEAD",         "  LEAD"},
    {"   ",                        "",                "None",           ""},
    {"MY DISK  LABEL",             "MY DISK. LA",     "MY DISK. LA",    "MY DISK. LA"},
    {"ABCDEFGH   ",                "ABCDEFGH",        "ABCDEFGH",       "ABCDEFGH"},
    {"disk.v2",                    "DISK.V2",         "DISK.V2",        "DISK.V2"},
    {"My Data v1.2",               "MY DATA.V1.",     "MY DATA.V1.",    "MY DATA.V1."},
    {"a.b.c.d",                    "A.B.C.D",         "A.B.C.D",        "A.B.C.D"},
    {"ab.cdefghij",                "AB.CDEFG.HIJ",    "AB.CDEFGHIJ",    "AB.CDEFGHIJ"},
    {"end.",                       "END.",            "END.",           "END."},
    {"Donn\xc3\xa9" "es",          "DONN\x90" "ES",   "DONN\x90" "ES",  "DONN\x90" "ES"},
    {"\xc3\x84rger \xc3\x9c" "bel", "\x8eRGER \x9a" "B.EL", "\x8eRGER \x9a" "BEL", "\x8eRGER \x9a" "BEL"},
    {"ch\xc3\xa2teau",             "CHATEAU",         "CHATEAU",        "CHATEAU"},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "___",  "___",            "___"},
    {"caf\xc3\xa9 \xe2\x82\xac" "12345", "CAF\x90 _12.345", "CAF\x90 _12345", "CAF\x90 _12345"},
};
// clang-format on

// DOS text as the screen draws it, in UTF-8.
std::string Glyphs(std::string_view dos) {
  std::string text;
  for (char c : dos) AppendGlyph(text, uint8_t(c));
  return text;
}

bool HasLine(const ProgramRun& run, const std::string& line) {
  for (const std::string& l : run.Lines())
    if (l == line) return true;
  return false;
}

class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    MakeDirectory("/mnt");
    Volume = &AttachVolume("/mnt/lab", "", "ext4", "/dev/lab");
  }
  void TearDown() override { StartDosServices({}); }

  fake::FileSystem* Volume = nullptr;
};

TEST_F(LabelTest, EveryShapeOfLabelThroughTheDriveTableAndTheReport) {
  constexpr uint8_t D = 4;  // the mount's drive
  for (const LabelCase& c : Labels) {
    Volume->Label = c.Label;
    const auto world = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
    EXPECT_EQ(DriveLabelName(D), c.Entry) << c.Label;
    RunState = RunRecord{};
    RunState.DriveNumber = D;
    FindVolumeLabel();
    EXPECT_EQ(RunState.TargetEntry.Name, c.Report) << c.Label;
    const std::vector<DriveSummary> drives = ListDrives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].Label, c.Drives) << c.Label;
    // The same label in a whole run's report, and in the table --drives writes.
    const ProgramRun run = RunProgramWith({"/mnt/lab"});
    EXPECT_EQ(run.ExitCode, 0) << c.Label;
    EXPECT_TRUE(HasLine(run, " \xE2\x96\xA0 Volume label : " + Glyphs(c.Report) + ".")) << c.Label << "\n" << run.Output;
    const ProgramRun table = RunProgramWith({"--drives"});
    std::string shown = std::string(*c.Drives ? c.Drives : "(no label)");
    shown.resize(std::max<size_t>(shown.size(), 14), ' ');
    EXPECT_TRUE(HasLine(table, "D:  ext4            4096.00 Mb  " + Glyphs(shown) + "/mnt/lab"))
        << c.Label << "\n" << table.Output;
  }
}

}  // namespace
