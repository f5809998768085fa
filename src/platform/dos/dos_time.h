// Host times packed as DOS dates and times.
#pragma once

#include <cstdint>

// Local time; seconds halved rounding down; before 1980 it reads 1 January
// 1980 0:00:00, after 2107 the last time that fits.
uint32_t PackDosTime(int64_t seconds);
