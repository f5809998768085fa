// What the tests of the fake host alone may do beyond test_tree.h: reach the
// machine of the running test, mount file systems on it, and run the whole
// program on it.
#pragma once

#include <string>
#include <vector>

#include "platform/host/fake/machine.h"

// The machine the running test acts on (each test gets a fresh one).
fake::Machine& TestMachine();
// Lays out a new machine as the tests expect a host to be: /tmp, /dev/null,
// /dev/zero and /etc/hostname.
void MakeStandardLayout(fake::Machine& machine);
// A new file system labelled `label`, mounted at `mountPoint` (made when it
// is missing) with `type` and `source` in the mount table.
fake::FileSystem& AttachVolume(const std::string& mountPoint, const std::string& label,
                              const std::string& type = "ext4", const std::string& source = "/dev/fake");

// One run of the program as main runs it, with `arguments` after the
// program's name: how it ended and what it wrote.
struct ProgramRun {
  int ExitCode = -1;
  std::string Output, Error;
  // Output's lines, without their line ends.
  std::vector<std::string> Lines() const;
};
ProgramRun RunProgramWith(const std::vector<std::string>& arguments);
