/*
 * Compares the drawn frame cell by cell, character and colour, with the expected 80 by 25 screen,
 * then checks the cursor and colour left for later writes. A second test covers the repeated
 * write, including a count of zero.
 */
#include "report/frame.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

TEST(FrameTest, BarsFillTheirRowsAndNothingScrolls) {
  StartSilentConsole();
  ClearScreen();
  // Leftover text on row 2 would survive if the frame did not clear the screen first.
  WriteText("Count directory length :");
  MoveCursor(1, 2);
  WriteText("C:\\LEFT\\OVER.TXT");
  DrawFrame();
  const std::string title = " Quorbitex tool" + std::string(53, ' ') + "Version 1.2 ";
  // 18 + 61 characters are written; the 80th is the blank left by clearing, recoloured to 0x33.
  const std::string bottom = " Vorantel SoftWare" + std::string(61, ' ') + " ";
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(CellAt(c + 1, 1), (ScreenCell{uint8_t(title[c]), 0x30})) << "row 1 column " << c + 1;
    const uint8_t attr = c == 79 ? 0x33 : 0x30;
    EXPECT_EQ(CellAt(c + 1, 25), (ScreenCell{uint8_t(bottom[c]), attr})) << "row 25 column " << c + 1;
  }
  for (int r = 1; r < 24; ++r)
    for (int c = 0; c < 80; ++c) EXPECT_EQ(CellAt(c + 1, r + 1), (ScreenCell{' ', 0x1F})) << r + 1 << "," << c + 1;
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 3);
  EXPECT_EQ(TextAttribute, 0x1F);
}

TEST(FrameTest, WriteRepeatedWithZeroWritesNothing) {
  StartSilentConsole();
  ClearScreen();
  MoveCursor(7, 9);
  WriteRepeated('x', 0);
  EXPECT_EQ(Screen.CursorColumn, 7);
  EXPECT_EQ(ScreenRowText(9), "");
  WriteRepeated('-', 3);
  EXPECT_EQ(ScreenRowText(9), "      ---");
}

}  // namespace
