// tav: one screen of facts about a file or directory.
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
  RunOption(argc, argv);
  SetCommandLine(argc, argv);
  RunProgram();
}
