// tav: one screen of facts about a file or directory.
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  StartConsole();
  StartMemoryGuard();
  SetCommandLine(argc, argv);
  RunProgram();
}
