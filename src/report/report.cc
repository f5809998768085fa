// WriteReport: the lines of the report, in order, with their colours.
#include "report/report.h"

#include <cstdint>
#include <string>

#include "drive/drive_facts.h"
#include "driver/run_state.h"
#include "extdef/extension.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "report/forms.h"
#include "tally/tally.h"

namespace {

constexpr uint8_t LabelColour = 0x1F;
constexpr uint8_t ValueColour = 0x1E;
constexpr uint8_t TargetTitleColour = 0x1B;
constexpr uint8_t DirectoryTitleColour = 0x1A;
constexpr uint8_t DriveTitleColour = 0x1D;
constexpr uint8_t LabelTitleColour = 0x1C;
constexpr char SectionMarker[] = " \xFE";

void Label(const char* text) {
  TextAttribute = LabelColour;
  WriteText(text);
  TextAttribute = ValueColour;
}

void Title(const char* text, uint8_t colour) {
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

void CountLine(const char* label, uint64_t count, const char* ending) {
  Label(label);
  WriteInteger(count);
  EndLineWith(ending);
}

void WriteTargetSection() {
  const SearchRecord& entry = RunState.TargetEntry;
  Title(RunState.IsDirectory ? " Directory : " : " File : ", TargetTitleColour);
  WriteText(RunState.TargetPath);
  WriteLineEnd();
  Label("   Size : ");
  WriteSize(RunState.IsDirectory ? TallyCounters.TotalBytes : entry.Size, false);
  Label("   Attributes : ");
  WriteText(AttributeWord(entry.Attr));
  WriteLineEnd();
  UnpackDosTime(entry.Time, RunState.TargetTime);
  Label("   Date/Time : ");
  WriteDateTime(RunState.TargetTime);
  EndLineWith(".");
  if (RunState.IsDirectory) return;
  Label("   Percent to directory : ");
  WritePercent(entry.Size, TallyCounters.TotalBytes);
  EndLineWith(" %");
  Label("   Definition : ");
  WriteText(ExtensionDefinition(RunState.TargetExt));
  EndLineWith(".");
  Title(" Directory : ", DirectoryTitleColour);
  WriteText(RunState.TargetDir);
  WriteLineEnd();
  Label("   Size : ");
  WriteSize(TallyCounters.TotalBytes, false);
}

void WriteTallySection() {
  CountLine("   Sub-directories : ", TallyCounters.SubdirCount, ".");
  CountLine("   Files : ", TallyCounters.FileCount, ";");
  CountLine("       System : ", TallyCounters.SystemCount, ";");
  CountLine("       Read Only : ", TallyCounters.ReadOnlyCount, ";");
  CountLine("       Hidden : ", TallyCounters.HiddenCount, ".");
  Label("   Percent to disk : ");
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
  QueryDriveGeometry(drive, availableClusters, totalClusters, sectorsPerCluster, bytesPerSector);
  Title(" Drive : ", DriveTitleColour);
  WriteText(char(0x40 + drive));
  EndLineWith(".");
  Label("   Space : ");
  WriteSize(DriveTotalBytes(drive), true);
  WriteText(" (");
  WriteInteger(totalClusters);
  EndLineWith(" clusters).");
  Label("   Free : ");
  WriteSize(DriveFreeBytes(drive), true);
  WriteText(" (");
  WriteInteger(availableClusters);
  EndLineWith(" clusters).");
  Label("   Used : ");
  WritePercent(UsedBytes(drive), DriveTotalBytes(drive));
  EndLineWith(" %");
  CountLine("   Sectors per cluster : ", sectorsPerCluster, ".");
  CountLine("   Bytes per sector : ", bytesPerSector, ".");
}

void WriteLabelSection() {
  Title(" Volume label : ", LabelTitleColour);
  FindVolumeLabel();
  WriteText(RunState.TargetEntry.Name);
  EndLineWith(".");
}

}  // namespace

void WriteReport() {
  WriteTargetSection();
  WriteTallySection();
  WriteDriveSection();
  WriteLabelSection();
}
