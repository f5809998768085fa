// tav: one screen of facts about a file or directory.
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"

int main(int argc, char** argv) {
  StartConsole();
  StartMemoryGuard();
  RunOption(argc, argv);
  SetCommandLine(argc, argv);
  RunProgram();
}
