// DrawFrame, Farewell and WriteRepeated.
#include "report/frame.h"

#include "driver/cursor.h"
#include "platform/console/console.h"
#include "platform/console/screen.h"

void WriteRepeated(char c, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) WriteText(c);
}

void DrawFrame() {
  TextAttribute = 0x1F;
  ClearScreen();
  TextAttribute = 0x30;
  WriteText(" Quorbitex tool");
  WriteRepeated(' ', 53);
  WriteText("Version 1.2 ");
  MoveCursor(1, 25);
  WriteText(" Vorantel SoftWare");
  WriteRepeated(' ', 61);
  // Writing column 80 of row 25 would scroll the whole screen: set its colour only.
  SetCellAttribute(80, 25, 0x33);
  MoveCursor(1, 3);
  TextAttribute = 0x1F;
}

void Farewell() {
  TextAttribute = 0x07;
  ClearScreen();
  WriteText("Quorbitex tool, Version 1.2, by Vorantel SoftWare.");
  WriteLineEnd();
  RestoreCursor();
  ExitProgram(0);
}
