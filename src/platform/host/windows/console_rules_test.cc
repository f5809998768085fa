// The Windows console's pure rules, by tables: each cell's glyph and
// attribute word (what Wine's console in a tmux pane shows only in part),
// the colours without colour, and which input records are keys (which Wine
// in a pane cannot all make: focus, menu and mouse records, lock keys).
#include "platform/host/windows/console_rules.h"

#include <gtest/gtest.h>

namespace host::windows {
namespace {

TEST(WindowsConsoleRulesTest, EachCellIsItsCp437GlyphAndItsAttributeWithoutBit7) {
  struct Case {
    uint8_t Char, Attribute;
    char16_t Glyph;
    uint16_t Word;
  } cases[] = {
      {'A', 0x07, u'A', 0x07},
      {0x00, 0x07, u' ', 0x07},     // 00h is a blank
      {0x01, 0x1F, u'\u263A', 0x1F},
      {0x0A, 0x30, u'\u25D9', 0x30},  // LF, CR, BS and BEL are glyphs like any other
      {0x0D, 0x30, u'\u266A', 0x30},
      {0x08, 0x07, u'\u25D8', 0x07},
      {0x07, 0x07, u'\u2022', 0x07},
      {0x1B, 0x4E, u'\u2190', 0x4E},
      {0x7F, 0x07, u'\u2302', 0x07},
      {0xB3, 0x17, u'\u2502', 0x17},  // box drawing
      {0xC9, 0x17, u'\u2554', 0x17},
      {0xFE, 0x1E, u'\u25A0', 0x1E},
      {0xE1, 0x07, u'\u00DF', 0x07},
      {0xFF, 0x07, u'\u00A0', 0x07},
      // Blink, the DOS bit 7, is dropped: to the console it is the
      // background's intensity.
      {'x', 0x8F, u'x', 0x0F},
      {'x', 0xF0, u'x', 0x70},
      {'x', 0xFF, u'x', 0x7F},
      {'x', 0x9E, u'x', 0x1E},
  };
  for (const Case& c : cases) {
    for (bool reversed : {false, true}) {
      const ConsoleCellWord word = ConsoleCellOf({c.Char, c.Attribute, reversed}, true, 0x07);
      EXPECT_EQ(word.Glyph, c.Glyph) << int(c.Char);
      // In colour the reversed flag means nothing.
      EXPECT_EQ(word.Attribute, c.Word) << int(c.Char) << " " << int(c.Attribute);
    }
  }
}

TEST(WindowsConsoleRulesTest, WithoutColourBarsSwapTheStartingColoursAndTheBodyKeepsThem) {
  struct Case {
    uint8_t Start;
    uint16_t Body, Bar;
  } cases[] = {
      {0x07, 0x07, 0x70},  // light grey on black: the bars black on light grey
      {0x1F, 0x1F, 0x71},  // white on blue: the foreground's intensity is no background
      {0x1E, 0x1E, 0x61},
      {0x70, 0x70, 0x07},
      {0x0A, 0x0A, 0x20},
      {0x00, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    // The cell's own attribute is not shown at all, whatever it is.
    for (uint8_t attribute : {uint8_t(0x07), uint8_t(0x30), uint8_t(0x9E)}) {
      EXPECT_EQ(ConsoleCellOf({'a', attribute, false}, false, c.Start).Attribute, c.Body) << int(c.Start);
      EXPECT_EQ(ConsoleCellOf({'a', attribute, true}, false, c.Start).Attribute, c.Bar) << int(c.Start);
    }
    EXPECT_EQ(ConsoleCellOf({0xFE, 0x30, true}, false, c.Start).Glyph, u'\u25A0');
    EXPECT_EQ(SwappedAttribute(c.Start), c.Bar);
  }
}

TEST(WindowsConsoleRulesTest, KeysAreKeyDownRecordsThatAreNoModifiersOrLocks) {
  struct Case {
    const char* What;
    uint16_t Type;
    bool Down;
    uint16_t Key;
    InputMeaning Meaning;
  } cases[] = {
      {"a letter", RecordKey, true, 'A', InputMeaning::Key},
      {"its release", RecordKey, false, 'A', InputMeaning::Nothing},
      {"Enter", RecordKey, true, 0x0D, InputMeaning::Key},
      {"Escape", RecordKey, true, 0x1B, InputMeaning::Key},
      {"an arrow", RecordKey, true, 0x28, InputMeaning::Key},
      {"F1", RecordKey, true, 0x70, InputMeaning::Key},
      {"Pause", RecordKey, true, 0x13, InputMeaning::Key},
      {"a character with no key (pasted, Alt and digits)", RecordKey, true, 0x00, InputMeaning::Key},
      {"Shift", RecordKey, true, 0x10, InputMeaning::Nothing},
      {"Ctrl", RecordKey, true, 0x11, InputMeaning::Nothing},
      {"Alt", RecordKey, true, 0x12, InputMeaning::Nothing},
      {"left Shift", RecordKey, true, 0xA0, InputMeaning::Nothing},
      {"right Shift", RecordKey, true, 0xA1, InputMeaning::Nothing},
      {"left Ctrl", RecordKey, true, 0xA2, InputMeaning::Nothing},
      {"right Ctrl", RecordKey, true, 0xA3, InputMeaning::Nothing},
      {"left Alt", RecordKey, true, 0xA4, InputMeaning::Nothing},
      {"right Alt", RecordKey, true, 0xA5, InputMeaning::Nothing},
      {"Caps Lock", RecordKey, true, 0x14, InputMeaning::Nothing},
      {"Num Lock", RecordKey, true, 0x90, InputMeaning::Nothing},
      {"Scroll Lock", RecordKey, true, 0x91, InputMeaning::Nothing},
      {"the mouse", RecordMouse, false, 0, InputMeaning::Nothing},
      {"focus", RecordFocus, false, 0, InputMeaning::Nothing},
      {"a menu", RecordMenu, false, 0, InputMeaning::Nothing},
      {"a resize", RecordBufferSize, false, 0, InputMeaning::BufferSize},
      // Only a key record's own fields count.
      {"the mouse with key-like fields", RecordMouse, true, 'A', InputMeaning::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(MeaningOfRecord(c.Type, c.Down, c.Key), c.Meaning) << c.What;
}

}  // namespace
}  // namespace host::windows
