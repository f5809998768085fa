// The Windows console's rules that need no Windows call: what a cell of the
// screen is as a console cell (its UTF-16 glyph and its attribute word), and
// which input records are keys. Kept apart from the calls so that they are
// tested on any machine.
#pragma once

#include <cstdint>

#include "platform/host/console_io.h"

namespace host::windows {

// A cell as WriteConsoleOutputW takes it (CHAR_INFO's two halves).
struct ConsoleCellWord {
  char16_t Glyph = u' ';
  uint16_t Attribute = 0x07;
};

// The attribute a console takes for a DOS attribute byte: four bits of
// foreground, three of background. Bit 7 is DOS's blink, which is ignored;
// to the console it would be the background's intensity.
uint16_t ConsoleAttributeOf(uint8_t attribute);

// The console's own colours `start` the other way round: its background
// becomes the foreground and its foreground the background (without the
// foreground's intensity, which a background cannot show).
uint16_t SwappedAttribute(uint8_t start);

// A cell as it is drawn: its CP437 character as the Unicode glyph (00h a
// blank), and in colour its own attribute, else the console's starting
// colours, swapped where the cell stands out (the bars).
ConsoleCellWord ConsoleCellOf(ConsoleCell cell, bool colour, uint8_t start);

// The input records this host tells apart (INPUT_RECORD's EventType) and
// the virtual keys that are no keys of their own: Shift, Ctrl, Alt (either
// side) and the lock keys.
inline constexpr uint16_t RecordKey = 0x0001, RecordMouse = 0x0002, RecordBufferSize = 0x0004,
                          RecordMenu = 0x0008, RecordFocus = 0x0010;

enum class InputMeaning {
  Key,         // one key, whatever its repeat count
  BufferSize,  // the console was resized: repaint
  Nothing,     // a key's release, a modifier, the mouse, focus, a menu
};
// What a record means, by its kind and, for a key record, whether the key
// went down and its virtual key code.
InputMeaning MeaningOfRecord(uint16_t eventType, bool keyDown, uint16_t virtualKey);

}  // namespace host::windows
