// HideCursor, RestoreCursor and WaitForKey.
#include "driver/cursor.h"

#include <cstdint>

#include "platform/console/console.h"

namespace {

// SetCursorShape hides the cursor when the high byte exceeds the low one: 01h is above 00h here,
// 06h below 07h next.
constexpr uint16_t HiddenCursorShape = 0x0100;
constexpr uint16_t UnderlineCursorShape = 0x0607;

}  // namespace

void HideCursor() { SetCursorShape(HiddenCursorShape); }

void RestoreCursor() { SetCursorShape(UnderlineCursorShape); }

void WaitForKey() { ReadKeyboard(); }
