// The 80 x 25 colour text screen as a model: cells, cursor and current colour.
// Every console operation acts here first; the outputs render the model.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct ScreenCell {
  uint8_t Char = ' ';
  uint8_t Attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

// Characters and colours are kept apart, so that a row is written with two
// block copies: the progress line is rewritten for every file of a walk.
struct ScreenModel {
  uint8_t Chars[ScreenRows][ScreenColumns];
  uint8_t Attrs[ScreenRows][ScreenColumns];
  int CursorColumn = 1;  // 1 to 80
  int CursorRow = 1;     // 1 to 25
  bool CursorHidden = false;
};

extern ScreenModel Screen;

// The colour of every character written and every cell cleared or scrolled in:
// foreground in bits 0-3, background in bits 4-6, blink in bit 7.
extern uint8_t TextAttribute;

// Puts the model back to its state at program start.
void ResetScreenModel();

// The cell at column `column` and row `row`, both from 1.
inline ScreenCell CellAt(int column, int row) {
  return {Screen.Chars[row - 1][column - 1], Screen.Attrs[row - 1][column - 1]};
}

// Model operations; none of them checks anything or produces output.
void PutText(std::string_view text);  // every byte a glyph, wrap and scroll
void PutLineEnd();
void BlankScreen();
void BlankToLineEnd();
void PlaceCursor(int column, int row);  // ignored off the screen
void PutCellAttribute(int column, int row, uint8_t attribute);
