// tav: one screen of facts about a file or directory.
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/process.h"
#include "platform/program/world.h"

int main(int argc, char** argv) {
  StartConsole();
  // The DOS services reach the console only through what they are given here.
  const auto world = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
  StartMemoryGuard();
  // The arguments as the host hands them over, not main's bytes as such: a
  // host may keep its command line in a form of its own.
  const std::vector<std::string> arguments = HostArguments(argc, argv);
  RunOption(arguments);
  SetCommandLine(arguments);
  RunProgram();
}
