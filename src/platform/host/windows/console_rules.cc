/*
 * Turns a screen cell into the glyph and attribute word the console draws, and sorts input records
 * into keys, resizes and records to ignore. ConsoleCellOf takes its colours from the cell or from
 * the starting attribute, and both attribute helpers clear bit 7 of what they return. No state is
 * kept.
 */
#include "platform/host/windows/console_rules.h"

#include "platform/codepage/cp437.h"

namespace host::windows {

uint16_t ConsoleAttributeOf(uint8_t attribute) { return attribute & 0x7F; }

// The 07h masks drop the foreground's intensity and bit 7: 1Fh gives 70h | 01h = 71h.
uint16_t SwappedAttribute(uint8_t start) { return uint16_t((start & 0x07) << 4 | (start >> 4 & 0x07)); }

ConsoleCellWord ConsoleCellOf(ConsoleCell cell, bool colour, uint8_t start) {
  ConsoleCellWord word;
  // Every CP437 glyph lies in the Basic Multilingual Plane: one UTF-16 unit.
  word.Glyph = char16_t(GlyphOf(cell.Glyph));
  if (colour) {
    word.Attribute = ConsoleAttributeOf(cell.Attribute);
  } else {
    word.Attribute = cell.Reversed ? SwappedAttribute(start) : ConsoleAttributeOf(start);
  }
  return word;
}

InputMeaning MeaningOfRecord(uint16_t eventType, bool keyDown, uint16_t virtualKey) {
  if (eventType == RecordBufferSize) return InputMeaning::BufferSize;
  // The key code counts only past this test.
  if (eventType != RecordKey || !keyDown) return InputMeaning::Nothing;
  switch (virtualKey) {
    case 0x10: case 0x11: case 0x12:              // VK_SHIFT, VK_CONTROL, VK_MENU
    case 0xA0: case 0xA1: case 0xA2: case 0xA3:   // VK_LSHIFT ... VK_RCONTROL
    case 0xA4: case 0xA5:                         // VK_LMENU, VK_RMENU
    case 0x14: case 0x90: case 0x91:              // VK_CAPITAL, VK_NUMLOCK, VK_SCROLL
      return InputMeaning::Nothing;
    default:
      return InputMeaning::Key;
  }
}

}  // namespace host::windows
