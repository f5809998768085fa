// The one RunRecord of the program.
#include "driver/run_state.h"

RunRecord RunState;
