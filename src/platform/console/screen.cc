// The screen model: wrap after column 80, scroll below row 25.
#include "platform/console/screen.h"

#include <cstring>

ScreenModel Screen;
uint8_t TextAttribute = 0x07;

// ScreenModel{} homes the cursor but leaves the cells zero, so blanks and colour are filled in
// after it.
void ResetScreenModel() {
  Screen = ScreenModel{};
  std::memset(Screen.Chars, ' ', sizeof Screen.Chars);
  std::memset(Screen.Attrs, 0x07, sizeof Screen.Attrs);
  TextAttribute = 0x07;
}

namespace {

void FillRow(int row, int fromColumn, uint8_t c, uint8_t attr) {
  const size_t count = size_t(ScreenColumns - fromColumn + 1);
  std::memset(&Screen.Chars[row - 1][fromColumn - 1], c, count);
  std::memset(&Screen.Attrs[row - 1][fromColumn - 1], attr, count);
}

void ScrollUp() {
  // The 24 rows moved overlap their destination, which memcpy does not allow.
  std::memmove(Screen.Chars[0], Screen.Chars[1], sizeof Screen.Chars[0] * (ScreenRows - 1));
  std::memmove(Screen.Attrs[0], Screen.Attrs[1], sizeof Screen.Attrs[0] * (ScreenRows - 1));
  FillRow(ScreenRows, 1, ' ', TextAttribute);
}

void NextRow() {
  Screen.CursorColumn = 1;
  if (Screen.CursorRow == ScreenRows) {
    ScrollUp();
  } else {
    ++Screen.CursorRow;
  }
}

}  // namespace

void PutText(std::string_view text) {
  // Most writes end before column 80: no wrap to check per character.
  if (Screen.CursorColumn - 1 + text.size() < size_t(ScreenColumns)) {
    // Text that would reach column 80 is left to the loop, since it must wrap: from column 78, two
    // characters end here with the cursor at 80, three do not.
    std::memcpy(&Screen.Chars[Screen.CursorRow - 1][Screen.CursorColumn - 1], text.data(), text.size());
    std::memset(&Screen.Attrs[Screen.CursorRow - 1][Screen.CursorColumn - 1], TextAttribute, text.size());
    Screen.CursorColumn += int(text.size());
    return;
  }
  for (char c : text) {
    Screen.Chars[Screen.CursorRow - 1][Screen.CursorColumn - 1] = uint8_t(c);
    Screen.Attrs[Screen.CursorRow - 1][Screen.CursorColumn - 1] = TextAttribute;
    // The wrap comes with the character in column 80, not with the next one, so the cursor stays
    // within 1 to 80; in row 25 that character scrolls the screen at once.
    if (Screen.CursorColumn == ScreenColumns) {
      NextRow();
    } else {
      ++Screen.CursorColumn;
    }
  }
}

void PutLineEnd() { NextRow(); }

void BlankScreen() {
  std::memset(Screen.Chars, ' ', sizeof Screen.Chars);
  std::memset(Screen.Attrs, TextAttribute, sizeof Screen.Attrs);
  Screen.CursorColumn = 1;
  Screen.CursorRow = 1;
}

// The cursor's own cell is cleared too, and the cursor stays.
void BlankToLineEnd() { FillRow(Screen.CursorRow, Screen.CursorColumn, ' ', TextAttribute); }

void PlaceCursor(int column, int row) {
  // A bad position is dropped whole, not clamped. PutText and FillRow index the arrays by the
  // cursor without a check, so it must never leave the screen.
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  Screen.CursorColumn = column;
  Screen.CursorRow = row;
}

void PutCellAttribute(int column, int row, uint8_t attribute) {
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  Screen.Attrs[row - 1][column - 1] = attribute;
}
