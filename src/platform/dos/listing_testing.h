// What the tests of the listings reset.
#pragma once

// Forgets the directories kept for reuse: a test starts afresh.
void ForgetFinishedListings();
