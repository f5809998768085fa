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

// Pads on the right and never cuts: the count starts at the text's own length, so a text as long
// as the width or longer gets no blanks and pushes the columns after it to the right. "(no label)"
// has 10 characters and gets 4 blanks in a width of 14.
void WritePadded(const std::string& text, size_t width) {
  WriteText(text);
  for (size_t i = text.size(); i < width; ++i) WriteText(' ');
}

// A line for each ready drive: letter, type, size, label and mount point.
[[noreturn]] void ShowDrives() {
  // Runs before any clear of the screen, so each line goes out as it is written. Every write also
  // looks for a pending Ctrl-C, which ends a long table early with exit code 255.
  for (const DriveSummary& drive : ListDrives()) {
    WriteText(drive.Letter);
    WriteText(":  ");
    WritePadded(drive.Type, 10);
    // A negative total is shown as 0.00. Otherwise bytes become units of 1048576: 17592186044416
    // gives 16777216.00, 11 characters set right in 13.
    WriteReal(drive.TotalBytes < 0 ? 0.0L : (long double)drive.TotalBytes / 1048576.0L, 13, 2);
    WriteText(" Mb  ");
    WritePadded(drive.Label.empty() ? "(no label)" : drive.Label, 14);
    WriteLine(drive.MountPoint);
  }
  ExitProgram(0);
}

}  // namespace

void WriteUsage() {
  WriteLine("Vorantel Quorbitex.");
  WriteLine("USAGE : TAV <filename>");
}

// The usage, then what a user of the command needs to know of it.
[[noreturn]] void ShowHelp() {
  static constexpr std::string_view Help[] = {
      "quote DOS text for the shell, which eats backslashes: tav 'SUB\\FOO.TXT'.",
      "",
      "Options, as the only or first argument:",
      "  --help, -h, /?   this text",
      "  --version        the version line",
      "  --drives         the drive table: letter, type, size, label, mount point",
      "",
      "Environment:",
      "  TAV              the directory of extfile.inf, the extension definitions",
      "  TAV_WORKERS      how many threads read directories ahead of the walk (0: none)",
      "  NO_COLOR         when set and not empty, the screen without colours",
      "",
      "Exit status:",
      "  0    after the report, the usage or an option",
      "  1    the target does not exist",
      "  100  extfile.inf could not be read after it was opened",
      "  101  the screen could not be written",
      "  203  out of memory",
      "  255  interrupted by Ctrl-C",
  };
  WriteUsage();
  WriteLine("");
  // What makes an argument a host path is the host's.
  const char mark = HostPathMark();
  constexpr std::string_view dosText = "DOS text (C:\\DIR\\NAME.EXT, \\, ., ..);";
  WriteLine(mark != 0 ? "<filename> is a host path (with a " + std::string(1, mark) + ") or " + std::string(dosText)
                      : "<filename> is " + std::string(dosText));
  for (std::string_view line : Help) WriteLine(line);
  ExitProgram(0);
}

void ShowUsage() {
  WriteUsage();
  ExitProgram(0);
}

void RunOption(int argc, char** argv) { RunOption(HostArguments(argc, argv)); }

// The match is exact and case-sensitive, so "--HELP" falls through and is later taken as a
// filename.
void RunOption(const std::vector<std::string>& hostArguments) {
  if (hostArguments.empty()) return;
  const std::string_view option = hostArguments[0];
  // ShowHelp, ShowDrives and ExitProgram do not return, so getting past the last test means that
  // no option was named.
  if (option == "--help" || option == "-h" || option == "/?") ShowHelp();
  if (option == "--version") {
    WriteLine("Quorbitex tool, Version 1.2");
    ExitProgram(0);
  }
  if (option == "--drives") ShowDrives();
}
