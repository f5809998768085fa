// What the console hands a host that draws cells: the text before the first
// clear, then the cells that changed with their colours (or, without colour,
// the reverse flag), the cursor, the clears and the keys, as the fake host
// records them.
#include <gtest/gtest.h>
#include <string>

#include "fake_tree.h"
#include "platform/console/console.h"

namespace {

fake::Terminal& Drawn() { return TestMachine().Console; }

host::ConsoleCell DrawnCell(int column, int row) { return Drawn().Cells[row - 1][column - 1]; }

// The glyphs drawn on row `row`, as CP437 text without trailing blanks.
std::string DrawnRow(int row) {
  std::string text;
  for (int c = 1; c <= 80; ++c) text += char(DrawnCell(c, row).Glyph);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ConsoleCellsTest : public ::testing::Test {
 protected:
  void StartScreen() {
    Drawn().TakesScreen = true;
    StartConsole();
  }
  // A screen like the report's: a bar, then body text, the cursor hidden.
  void DrawReportLikeScreen() {
    WriteText("usage");
    WriteLineEnd();
    SetCursorShape(0x2000);
    ClearScreen();
    TextAttribute = 0x30;
    WriteText(" Bar\xFE");
    ClearToLineEnd();
    TextAttribute = 0x1F;
    MoveCursor(1, 2);
    WriteText("body");
    WriteLineEnd();
  }
};

TEST_F(ConsoleCellsTest, TheFirstClearTakesTheScreenAndPaintsEveryCellOnce) {
  StartScreen();
  DrawReportLikeScreen();
  EXPECT_EQ(Drawn().Output, "usage\n");  // before the clear: text, not cells
  EXPECT_TRUE(Drawn().ScreenTaken);
  EXPECT_TRUE(Drawn().Colour);
  EXPECT_TRUE(Drawn().CursorHidden);
  EXPECT_TRUE(Drawn().KeyboardOpen);
  EXPECT_EQ(Drawn().Clears, 1);
  // The clear painted the blank screen: every cell once.
  EXPECT_EQ(Drawn().CellsDrawn, 80 * 25);
  Drawn().Keys = {'x', 'y'};
  ReadKeyboard();
  EXPECT_EQ(Drawn().Keys.size(), 1u);  // one key taken
  EXPECT_EQ(DrawnRow(1), " Bar\xFE");
  EXPECT_EQ(DrawnRow(2), "body");
  // Only the changed cells: the bar's row and the four letters.
  EXPECT_EQ(Drawn().CellsDrawn, 80 * 25 + 80 + 4);
  const host::ConsoleCell bar = DrawnCell(2, 1), body = DrawnCell(1, 2), blank = DrawnCell(1, 25);
  EXPECT_EQ(bar.Attribute, 0x30);
  EXPECT_FALSE(bar.Reversed);
  EXPECT_EQ(body.Attribute, 0x1F);
  EXPECT_EQ(blank.Attribute, 0x07);
  EXPECT_EQ((std::pair{Drawn().CursorColumn, Drawn().CursorRow}), (std::pair{1, 3}));
  EXPECT_EQ(Drawn().Output, "usage\n");  // nothing more as text
}

TEST_F(ConsoleCellsTest, WithoutColourLightBackgroundsAreReversed) {
  struct Case {
    const char* What;
    bool HostColour;
    const char* NoColor;
  };
  for (const Case& c : {Case{"NO_COLOR set", true, "1"}, Case{"a host without colour", false, nullptr}}) {
    Drawn().TakesColour = c.HostColour;
    if (c.NoColor) fake::SetEnvironment(TestMachine(), "NO_COLOR", c.NoColor);
    StartScreen();
    DrawReportLikeScreen();
    ReadKeyboard();
    EXPECT_FALSE(Drawn().Colour) << c.What;
    EXPECT_TRUE(DrawnCell(2, 1).Reversed) << c.What;    // 30h: cyan background
    EXPECT_FALSE(DrawnCell(1, 2).Reversed) << c.What;   // 1Fh: blue background
    EXPECT_FALSE(DrawnCell(1, 25).Reversed) << c.What;  // 07h
    fake::UnsetEnvironment(TestMachine(), "NO_COLOR");
  }
  // An empty NO_COLOR is none.
  Drawn().TakesColour = true;
  fake::SetEnvironment(TestMachine(), "NO_COLOR", "");
  StartScreen();
  DrawReportLikeScreen();
  ReadKeyboard();
  EXPECT_TRUE(Drawn().Colour);
  EXPECT_FALSE(DrawnCell(2, 1).Reversed);
}

TEST_F(ConsoleCellsTest, TextStartsInTheColoursTheHostFoundWithoutBlink) {
  struct Case {
    uint8_t Found, Start;
  } cases[] = {{0x07, 0x07}, {0x1E, 0x1E}, {0x9E, 0x1E}, {0xF0, 0x70}};
  for (const Case& c : cases) {
    Drawn().StartAttribute = c.Found;
    StartScreen();
    EXPECT_EQ(TextAttribute, c.Start) << int(c.Found);
    ClearScreen();
    WriteText("x");
    ReadKeyboard();
    EXPECT_EQ(DrawnCell(1, 1).Attribute, c.Start) << int(c.Found);
    EXPECT_EQ(DrawnCell(80, 25).Attribute, c.Start) << int(c.Found);
  }
}

TEST_F(ConsoleCellsTest, ASmallConsoleGetsThePartThatFitsAndAResizeRepaintsAll) {
  Drawn().Size = {40, 10};
  StartScreen();
  DrawReportLikeScreen();
  EXPECT_EQ(Drawn().CellsDrawn, 40 * 10);
  MoveCursor(50, 12);
  ReadKeyboard();
  EXPECT_EQ(DrawnRow(2), "body");
  // Off the part shown: not placed, it stays where the clear's paint put it.
  EXPECT_EQ((std::pair{Drawn().CursorColumn, Drawn().CursorRow}), (std::pair{1, 1}));
  Drawn().Size = {80, 25};
  Drawn().SizeChanged = true;
  const int64_t before = Drawn().CellsDrawn;
  ReadKeyboard();
  EXPECT_EQ(Drawn().Clears, 2);
  EXPECT_EQ(Drawn().CellsDrawn - before, 80 * 25);
  EXPECT_EQ(DrawnRow(2), "body");
  EXPECT_EQ((std::pair{Drawn().CursorColumn, Drawn().CursorRow}), (std::pair{50, 12}));
}

TEST_F(ConsoleCellsTest, APlainOutputGetsTextAndNoCells) {
  StartConsole();
  DrawReportLikeScreen();
  ReadKeyboard();
  EXPECT_FALSE(Drawn().ScreenTaken);
  EXPECT_FALSE(Drawn().KeyboardOpen);
  EXPECT_EQ(Drawn().CellsDrawn, 0);
  EXPECT_EQ(Drawn().Clears, 0);
  std::string expected = "usage\n \x42" "ar\xE2\x96\xA0\nbody\n";
  for (int r = 3; r <= 25; ++r) expected += "\n";
  EXPECT_EQ(Drawn().Output, expected);
}

}  // namespace
