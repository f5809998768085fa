// The screen model: wrap after column 80, scroll below row 25.
#include "platform/screen.h"

#include <cstring>

// Keeps a text screen in memory as cells of character and attribute, with a cursor counted from 1.
// Wrapped text and line ends both go through NextRow, which scrolls at the bottom row. Writes at
// the cursor index the cells unchecked, so the cursor must stay on the screen.
ScreenModel Screen;
uint8_t TextAttribute = 0x07;

void ResetScreenModel() {
  Screen = ScreenModel{};
  TextAttribute = 0x07;
}

namespace {

void ScrollUp() {
  // Source and destination rows overlap, which memcpy does not allow.
  std::memmove(&Screen.Cells[0], &Screen.Cells[1], sizeof(Screen.Cells[0]) * (ScreenRows - 1));
  for (ScreenCell& cell : Screen.Cells[ScreenRows - 1]) cell = {' ', TextAttribute};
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
    // From column 1, 79 characters come this way and leave the cursor at 80; 80 take the loop
    // below, which wraps at once to column 1 of the next row.
    ScreenCell* cell = &Screen.Cells[Screen.CursorRow - 1][Screen.CursorColumn - 1];
    const uint8_t attr = TextAttribute;
    for (size_t i = 0; i < text.size(); ++i) {
      cell[i].Char = uint8_t(text[i]);
      cell[i].Attr = attr;
    }
    Screen.CursorColumn += int(text.size());
    return;
  }
  for (char c : text) {
    Screen.Cells[Screen.CursorRow - 1][Screen.CursorColumn - 1] = {uint8_t(c), TextAttribute};
    if (Screen.CursorColumn == ScreenColumns) {
      NextRow();
    } else {
      ++Screen.CursorColumn;
    }
  }
}

void PutLineEnd() { NextRow(); }

void BlankScreen() {
  for (auto& row : Screen.Cells)
    for (ScreenCell& cell : row) cell = {' ', TextAttribute};
  Screen.CursorColumn = 1;
  Screen.CursorRow = 1;
}

void BlankToLineEnd() {
  ScreenCell* row = Screen.Cells[Screen.CursorRow - 1];
  // Blanks the cursor's own cell too, and leaves the cursor in place.
  for (int c = Screen.CursorColumn; c <= ScreenColumns; ++c) row[c - 1] = {' ', TextAttribute};
}

void PlaceCursor(int column, int row) {
  // An off-screen position changes neither coordinate.
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  Screen.CursorColumn = column;
  Screen.CursorRow = row;
}

void PutCellAttribute(int column, int row, uint8_t attribute) {
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  Screen.Cells[row - 1][column - 1].Attr = attribute;
}
