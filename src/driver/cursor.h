// The cursor while the report is up, and the key that ends the report.
#pragma once

// Hides the cursor for the tally and the report.
void HideCursor();
// Gives back the underline cursor for the closing screen.
void RestoreCursor();
// Waits for one key press; returns at once without a terminal.
void WaitForKey();
