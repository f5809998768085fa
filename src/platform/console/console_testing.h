// What the tests of the console, and those that write to it, start it by.
#pragma once

// The console with its output thrown away and no signals taken: tests and
// fuzzers read the model.
void StartSilentConsole();
