/*
 * Drives the console operations and checks the screen model they leave behind: characters, colours
 * and cursor. Each test starts from a silent console, acts through calls such as WriteText and
 * MoveCursor, then reads Screen, CellAt or ScreenRowText. Colour tests set TextAttribute before
 * the operation under test, because cells take the colour current at that moment.
 */
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // Screen and TextAttribute are globals shared by the tests; those that expect 0x07 or the cursor
  // at the top left without setting them rely on this restart.
  void SetUp() override { StartSilentConsole(); }
};

TEST_F(ScreenTest, WrapsAfterColumn80WithoutScrollingOnRowOne) {
  ClearScreen();
  WriteText(std::string(80, 'x'));
  // The wrap happens with the 80th character itself, not when the next one arrives.
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 2);
  EXPECT_EQ(ScreenRowText(1), std::string(80, 'x'));
  WriteText("ab");
  EXPECT_EQ(ScreenRowText(2), "ab");
}

TEST_F(ScreenTest, ScrollsBelowRow25WithTheNewRowInTheCurrentColour) {
  TextAttribute = 0x1F;
  ClearScreen();
  WriteText("top");
  MoveCursor(1, 25);
  WriteText("bottom");
  // Changed between the text and the line end, so the row scrolled in gets 0x4E while the text
  // moved up to row 24 keeps 0x1F.
  TextAttribute = 0x4E;
  WriteLineEnd();
  EXPECT_EQ(ScreenRowText(1), "");
  EXPECT_EQ(ScreenRowText(24), "bottom");
  EXPECT_EQ(Screen.CursorRow, 25);
  EXPECT_EQ(Screen.CursorColumn, 1);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(CellAt(c, 25), (ScreenCell{' ', 0x4E}));
  EXPECT_EQ(CellAt(1, 24).Attr, 0x1F);
}

TEST_F(ScreenTest, CharacterInTheLastCellScrollsTheWholeScreen) {
  ClearScreen();
  WriteText("title");
  MoveCursor(80, 25);
  WriteText("z");
  EXPECT_EQ(ScreenRowText(24), std::string(79, ' ') + "z");
  EXPECT_EQ(ScreenRowText(1), "");
  EXPECT_EQ(Screen.CursorRow, 25);
}

TEST_F(ScreenTest, ClearFillsEveryCellAndHomesTheCursor) {
  WriteText("streamed");
  TextAttribute = 0x30;
  ClearScreen();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(CellAt(c, r), (ScreenCell{' ', 0x30}));
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 1);
}

TEST_F(ScreenTest, ClearToLineEndKeepsTheCursorAndTheStartOfTheRow) {
  ClearScreen();
  MoveCursor(1, 2);
  WriteText("a long progress line");
  MoveCursor(1, 2);
  TextAttribute = 0x17;
  WriteText("short");
  ClearToLineEnd();
  EXPECT_EQ(ScreenRowText(2), "short");
  // "short" fills columns 1 to 5, so the clear covers 6 to 80.
  EXPECT_EQ(Screen.CursorColumn, 6);
  EXPECT_EQ(CellAt(80, 2).Attr, 0x17);
}

TEST_F(ScreenTest, PositionsOffTheScreenAreIgnored) {
  ClearScreen();
  MoveCursor(5, 6);
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, 200}}) {
    MoveCursor(column, row);
    SetCellAttribute(column, row, 0x44);
    EXPECT_EQ(Screen.CursorColumn, 5);
    EXPECT_EQ(Screen.CursorRow, 6);
  }
  // An unchecked column 81 of row 1 would land in row 2, so the whole screen is searched for a
  // stray 0x44.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(CellAt(c, r).Attr, 0x07);
}

TEST_F(ScreenTest, SetCellAttributeWritesNoCharacterAndKeepsTheCursor) {
  TextAttribute = 0x1F;
  ClearScreen();
  MoveCursor(3, 4);
  SetCellAttribute(80, 25, 0x33);
  EXPECT_EQ(CellAt(80, 25), (ScreenCell{' ', 0x33}));
  EXPECT_EQ(Screen.CursorColumn, 3);
  EXPECT_EQ(Screen.CursorRow, 4);
  EXPECT_EQ(TextAttribute, 0x1F);
}

TEST_F(ScreenTest, EveryByteIsAGlyphAndOnlyLineEndEndsALine) {
  ClearScreen();
  // The explicit length 12 carries the text past its zero byte, the 11th.
  WriteText(std::string("a\r\nb\x07\x08\x1b[2J\0z", 12));
  EXPECT_EQ(Screen.CursorRow, 1);
  EXPECT_EQ(Screen.CursorColumn, 13);
  EXPECT_EQ(CellAt(2, 1).Char, 0x0D);
  EXPECT_EQ(CellAt(3, 1).Char, 0x0A);
  EXPECT_EQ(CellAt(11, 1).Char, 0x00);
}

TEST_F(ScreenTest, CursorShapeWithStartAboveEndHidesTheCursor) {
  // The high byte is the start line, the low byte the end: 1 above 0 hides, 6 to 7 shows.
  SetCursorShape(0x0100);
  EXPECT_TRUE(Screen.CursorHidden);
  SetCursorShape(0x0607);
  EXPECT_FALSE(Screen.CursorHidden);
}

TEST_F(ScreenTest, WritesBeforeTheFirstClearAreStreamedIntoTheModelToo) {
  WriteText("Vorantel Quorbitex.");
  WriteLineEnd();
  EXPECT_EQ(ScreenRowText(1), "Vorantel Quorbitex.");
  EXPECT_EQ(Screen.CursorRow, 2);
}

TEST_F(ScreenTest, IntegersHaveNoPaddingAndCountsNoSign) {
  ClearScreen();
  WriteInteger(int64_t(-42));
  WriteText("|");
  WriteInteger(uint64_t(65535));
  WriteText("|");
  // The largest 64-bit count, which would print as -1 if taken as signed.
  WriteInteger(uint64_t(18446744073709551615ull));
  EXPECT_EQ(ScreenRowText(1), "-42|65535|18446744073709551615");
}

}  // namespace
