// The run sequence: command line, target, tally, report, key, closing screen.
#include "driver/run.h"

#include <cstdint>
#include <string>

#include "driver/cursor.h"
#include "driver/options.h"
#include "driver/run_state.h"
#include "driver/text_helpers.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/screen.h"
#include "report/frame.h"
#include "report/report.h"
#include "tally/tally.h"

namespace {

[[noreturn]] void ReportMissingTarget() {
  WriteText("File (");
  WriteText(RunState.TargetPath);
  WriteText(") does not exist.");
  WriteLineEnd();
  ExitProgram(1);
}

// The target's own entry. A drive root has none: ".." typed in a first-level
// directory becomes one only once made absolute, and is taken as a directory.
void FindTargetEntry() {
  FindFirstEntry(RunState.TargetPath, AnyFile, RunState.TargetEntry);
  if (SearchStatus != 0) ReadRootEntry(RunState.TargetPath, RunState.TargetEntry);
  if (RunState.TargetEntry.Attr & DirectoryBit) {
    RunState.IsDirectory = true;
    if (RunState.TargetPath.back() != '\\') RunState.TargetPath += '\\';
  }
}

// A target that names a drive root however it is typed ("C:\\", "\\", "." in
// a root) is that root; "C:" alone names the current directory of C:.
bool FindRootOrDriveTarget(const std::string& typed) {
  const bool relative = typed.empty() || (typed[0] != '\\' && !(typed.size() >= 3 && typed[1] == ':' && typed[2] == '\\'));
  if (relative && !CurrentDirectoryKnown()) return false;
  const std::string expanded = ExpandPath(typed);
  SearchRecord root;
  const bool driveAlone = typed.size() == 2 && typed[1] == ':';
  if (!ReadRootEntry(expanded, root) && !(driveAlone && FileExists(expanded))) return false;
  RunState.TargetPath = expanded;
  return true;
}

// Whether a path is taken from the current directory of the current drive.
bool FromCurrentDirectory(const std::string& typed) {
  const bool lettered = typed.size() >= 2 && typed[1] == ':';
  if (lettered && uint8_t(typed[0] - 0x40) != CurrentDrive()) return false;
  const size_t rest = lettered ? 2 : 0;
  return typed.size() <= rest || typed[rest] != '\\';
}

bool HasParentComponent(const std::string& typed) {
  for (size_t start = 0;;) {
    const size_t end = typed.find('\\', start);
    const size_t length = (end == std::string::npos ? typed.size() : end) - start;
    const size_t from = start == 0 && typed.size() >= 2 && typed[1] == ':' ? 2 : start;
    if (typed.compare(from, length - (from - start), "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The drive of TargetDir; a path typed without a drive letter is on the
// current drive.
uint8_t DriveOfTarget() {
  const std::string& dir = RunState.TargetDir;
  if (dir.size() >= 2 && dir[1] == ':' && dir[0] >= 'A' && dir[0] <= 'Z') return uint8_t(dir[0] - 0x40);
  return CurrentDrive();
}

}  // namespace

void RunProgram() {
  if (ArgumentCount() == 0) ShowUsage();
  const std::string typed = UpperCase(ArgumentText(1));
  RunState.TargetPath = typed;
  if (!RunState.TargetPath.empty() && RunState.TargetPath.back() == '\\') RunState.TargetPath.pop_back();
  // A root reached through ".." (E:\LVL1\..) is that root, not a directory
  // of the name the search gives its ".." entry.
  // A working directory with no path from a root (removed, or on a file
  // system unmounted lazily) is no directory of any drive: what is named from
  // it does not exist, rather than being taken for the root's.
  if (FromCurrentDirectory(typed) && !CurrentDirectoryKnown()) ReportMissingTarget();
  const bool rootThroughParent = HasParentComponent(typed) && FindRootOrDriveTarget(typed);
  if (!rootThroughParent && !FileExists(RunState.TargetPath) && !FindRootOrDriveTarget(typed)) ReportMissingTarget();
  TallyCounters = TallyRecord{};
  RunState.IsDirectory = false;
  HideCursor();
  if (RunState.TargetPath.find('\\') == std::string::npos) RunState.TargetPath = ExpandPath(RunState.TargetPath);
  SplitPath(RunState.TargetPath, RunState.TargetDir, RunState.TargetName, RunState.TargetExt);
  TextAttribute = 0x07;
  ClearScreen();
  FindTargetEntry();
  WriteText("Count directory length :");
  WriteLineEnd();
  TallyDirectory(RunState.IsDirectory ? RunState.TargetPath : RunState.TargetDir);
  RunState.DriveNumber = DriveOfTarget();
  DrawFrame();
  WriteReport();
  WaitForKey();
  Farewell();
}
