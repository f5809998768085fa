// The report lines between the title bar and the bottom bar.
#pragma once

// Writes the 21 lines of a file target or the 17 of a directory target from
// the cursor on; fills TargetTime and, on its way, reuses four tally counters
// and TargetEntry for the drive facts.
void WriteReport();
