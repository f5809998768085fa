// --help, -h, /?, --version and --drives.
#include "driver/options.h"

#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace {

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
}

void WritePadded(const std::string& text, size_t width) {
  WriteText(text);
  for (size_t i = text.size(); i < width; ++i) WriteText(' ');
}

// A line for each ready drive: letter, type, size, label and mount point.
[[noreturn]] void ShowDrives() {
  for (const DriveSummary& drive : ListDrives()) {
    WriteText(drive.Letter);
    WriteText(":  ");
    WritePadded(drive.Type, 10);
    WriteReal(drive.TotalBytes < 0 ? 0.0L : (long double)drive.TotalBytes / 1048576.0L, 13, 2);
    WriteText(" Mb  ");
    WritePadded(drive.Label.empty() ? "(no label)" : drive.Label, 14);
    WriteLine(drive.MountPoint);
  }
  ExitProgram(0);
}

}  // namespace

void ShowUsage() {
  WriteLine("Vorantel Quorbitex.");
  WriteLine("USAGE : TAV <filename>");
  ExitProgram(0);
}

void RunOption(int argc, char** argv) {
  if (argc < 2) return;
  const std::string_view option = argv[1];
  if (option == "--help" || option == "-h" || option == "/?") ShowUsage();
  if (option == "--version") {
    WriteLine("Quorbitex tool, Version 1.2");
    ExitProgram(0);
  }
  if (option == "--drives") ShowDrives();
}
