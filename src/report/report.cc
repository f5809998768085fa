// WriteReport: the lines of the report, in order, with their colours.
#include "report/report.h"

#include <cstdint>
#include <string>

#include "drive/drive_facts.h"
#include "driver/run_state.h"
#include "extdef/extension.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/screen.h"
#include "report/forms.h"
#include "tally/tally.h"

namespace {

// The high digit 1 is the blue background that DrawFrame's clear leaves, the low digit the text
// colour: F white, E yellow.
constexpr uint8_t LabelColour = 0x1F;
constexpr uint8_t ValueColour = 0x1E;
constexpr uint8_t TargetTitleColour = 0x1B;
constexpr uint8_t DirectoryTitleColour = 0x1A;
constexpr uint8_t DriveTitleColour = 0x1D;
constexpr uint8_t LabelTitleColour = 0x1C;
constexpr char SectionMarker[] = " \xFE";

// Leaves TextAttribute at ValueColour, so the value and the punctuation written after the label
// need no colour of their own.
void WriteLabel(const char* text) {
  TextAttribute = LabelColour;
  WriteText(text);
  TextAttribute = ValueColour;
}

void WriteSectionTitle(const char* text, uint8_t colour) {
  TextAttribute = LabelColour;
  WriteText(SectionMarker);
  TextAttribute = colour;
  WriteText(text);
  TextAttribute = ValueColour;
}

void EndLineWith(const char* ending) {
  WriteText(ending);
  WriteLineEnd();
}

void WriteCountLine(const char* label, uint64_t count, const char* ending) {
  WriteLabel(label);
  WriteInteger(count);
  EndLineWith(ending);
}

// Writes 8 lines for a file and 4 for a directory. It needs the finished tally for TotalBytes, and
// TargetEntry as the search left it: FindVolumeLabel later puts the label there.
void WriteTargetSection() {
  const SearchRecord& entry = RunState.TargetEntry;
  WriteSectionTitle(RunState.IsDirectory ? " Directory : " : " File : ", TargetTitleColour);
  WriteText(RunState.TargetPath);
  WriteLineEnd();
  WriteLabel("   Size : ");
  // With false WriteSize ends the line itself, as the line counts in report.h require; with true,
  // in the drive section, the cluster count follows on the same line.
  WriteSize(RunState.IsDirectory ? TallyCounters.TotalBytes : entry.Size, false);
  WriteLabel("   Attributes : ");
  WriteText(AttributeWord(entry.Attr));
  WriteLineEnd();
  UnpackDosTime(entry.Time, RunState.TargetTime);
  WriteLabel("   Date/Time : ");
  WriteDateTime(RunState.TargetTime);
  EndLineWith(".");
  // A directory's own total is already written as its size. Only a file goes on to its share of
  // the directory, its definition and the directory that holds it.
  if (RunState.IsDirectory) return;
  WriteLabel("   Percent to directory : ");
  WritePercent(entry.Size, TallyCounters.TotalBytes);
  EndLineWith(" %");
  WriteLabel("   Definition : ");
  WriteText(ExtensionDefinition(RunState.TargetExt));
  EndLineWith(".");
  WriteSectionTitle(" Directory : ", DirectoryTitleColour);
  WriteText(RunState.TargetDir);
  WriteLineEnd();
  WriteLabel("   Size : ");
  WriteSize(TallyCounters.TotalBytes, false);
}

// Must run before WriteDriveSection, which overwrites the file, system, read-only and hidden
// counts with drive geometry. TotalBytes and SubdirCount are not touched there.
void WriteTallySection() {
  WriteCountLine("   Sub-directories : ", TallyCounters.SubdirCount, ".");
  WriteCountLine("   Files : ", TallyCounters.FileCount, ";");
  WriteCountLine("       System : ", TallyCounters.SystemCount, ";");
  WriteCountLine("       Read Only : ", TallyCounters.ReadOnlyCount, ";");
  WriteCountLine("       Hidden : ", TallyCounters.HiddenCount, ".");
  WriteLabel("   Percent to disk : ");
  WritePercent(TallyCounters.TotalBytes, DriveTotalBytes(RunState.DriveNumber));
  EndLineWith(" %");
}

void WriteDriveSection() {
  const uint8_t drive = RunState.DriveNumber;
  // The tally's counts are written by now: four of its counters take the
  // drive geometry.
  uint64_t& availableClusters = TallyCounters.FileCount;
  uint64_t& totalClusters = TallyCounters.ReadOnlyCount;
  uint64_t& sectorsPerCluster = TallyCounters.SystemCount;
  uint64_t& bytesPerSector = TallyCounters.HiddenCount;
  // Fills the four counters through the references. From here on FileCount, for one, holds the
  // free clusters and no longer a number of files.
  QueryDriveGeometry(drive, availableClusters, totalClusters, sectorsPerCluster, bytesPerSector);
  WriteSectionTitle(" Drive : ", DriveTitleColour);
  // Drives count from 1 for A:, so drive 3 gives 0x43, the letter C.
  WriteText(char(0x40 + drive));
  EndLineWith(".");
  WriteLabel("   Space : ");
  WriteSize(DriveTotalBytes(drive), true);
  WriteText(" (");
  WriteInteger(totalClusters);
  EndLineWith(" clusters).");
  WriteLabel("   Free : ");
  WriteSize(DriveFreeBytes(drive), true);
  WriteText(" (");
  WriteInteger(availableClusters);
  EndLineWith(" clusters).");
  WriteLabel("   Used : ");
  WritePercent(UsedBytes(drive), DriveTotalBytes(drive));
  EndLineWith(" %");
  WriteCountLine("   Sectors per cluster : ", sectorsPerCluster, ".");
  WriteCountLine("   Bytes per sector : ", bytesPerSector, ".");
}

// FindVolumeLabel hands its result over in TargetEntry.Name, so the target's own name is gone
// after this call.
void WriteLabelSection() {
  WriteSectionTitle(" Volume label : ", LabelTitleColour);
  FindVolumeLabel();
  WriteText(RunState.TargetEntry.Name);
  EndLineWith(".");
}

}  // namespace

// The order is part of the logic, not just of the layout: the target and tally sections read
// values that the drive and label sections overwrite.
void WriteReport() {
  WriteTargetSection();
  WriteTallySection();
  WriteDriveSection();
  WriteLabelSection();
}
