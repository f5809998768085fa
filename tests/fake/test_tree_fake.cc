// The test trees on the fake machine: the same procedures as on POSIX, done
// with the machine's own, plus file systems attached in memory and whole runs of the program.
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "driver/options.h"
#include "driver/run.h"
#include "fake_tree.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/world.h"
#include "test_tree.h"

namespace {

// Turns a failed step of the setup into an exception that names the step and its path, such as
// "mkdir /tmp/a", so that a test stops there and doesn't go on with half a tree.
void Require(bool done, const std::string& what, const std::string& path) {
  if (!done) throw std::runtime_error(what + " " + path);
}

// The directory part of a path and its last component.
void Split(const std::string& path, std::string& directory, std::string& name) {
  // "/a/b" gives "/a" and "b". In "/a" the slash stands at 0, and the directory is "/", not an
  // empty text. "a" has no slash and gives "." and "a".
  const size_t slash = path.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

fake::Machine& TestMachine() { return fake::Installed(); }

// Takes its machine as a parameter because the test listener calls it before it installs the
// machine: TestMachine() would not yet give this one.
void MakeStandardLayout(fake::Machine& machine) {
  for (const char* directory : {"/tmp", "/dev", "/etc"}) Require(fake::MakeDirectory(machine, directory) != nullptr, "mkdir", directory);
  for (const char* device : {"/dev/null", "/dev/zero"}) Require(fake::MakeSpecial(machine, device) != nullptr, "mknod", device);
  Require(fake::MakeFile(machine, "/etc/hostname", "fakehost\n") != nullptr, "write", "/etc/hostname");
}

fake::FileSystem& AttachVolume(const std::string& mountPoint, const std::string& label, const std::string& type,
                              const std::string& source) {
  fake::Machine& machine = TestMachine();
  // A mount point that is already there is used as it is; only a missing one is made.
  if (!fake::Find(machine, mountPoint, true)) MakeDirectory(mountPoint);
  fake::FileSystem& system = fake::MakeFileSystem(machine);
  system.Label = label;
  Require(fake::Attach(machine, system, mountPoint, type, source), "attach", mountPoint);
  return system;
}

// getline drops the line ends, and a last one adds no empty line: "a\n\nb\n" gives "a", "" and
// "b". Empty output gives no lines at all.
std::vector<std::string> ProgramRun::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(Output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the program inside the test's own process, on the installed machine, and collects what its
// console holds afterwards. The console's texts are cleared first, so a second run in one test
// returns only its own output, while what the first did to the machine's trees stays.
ProgramRun RunProgramWith(const std::vector<std::string>& arguments) {
  fake::Terminal& console = TestMachine().Console;
  console.Output.clear();
  console.Error.clear();
  std::vector<std::string> texts = {"tav"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `texts`, so they are taken only when the last argument
  // is in: a vector that grows moves its strings, and the text of a short one moves with it.
  for (std::string& text : texts) argv.push_back(text.data());
  // argv ends with a null pointer, as C promises a main; argc comes from `texts` and doesn't count
  // it.
  argv.push_back(nullptr);
  const int argc = int(texts.size());
  ProgramRun run;
  // As main starts it, but for the memory guard, which would outlive the run.
  try {
    StartConsole();
    // What this returns must be held by name: it lives until the try block is left, by a return or
    // by ProcessEnded, and is gone before the output is copied below.
    const auto world = StartDosServices({CheckBreak, PaintWhereWhole, EndWithError});
    RunOption(argc, argv.data());
    SetCommandLine(argc, argv.data());
    RunProgram();
  } catch (const fake::ProcessEnded& ended) {
    // On the fake the end of a process is an exception, and its code becomes the exit code of the
    // run. If RunProgram simply returns, ExitCode keeps the value it began with. Any other
    // exception goes on to the test.
    run.ExitCode = ended.Code;
  }
  run.Output = console.Output;
  run.Error = console.Error;
  return run;
}

bool HostTreesAreReal() { return false; }

// Counts from 1 to the first free name. On a test's fresh machine that is /tmp/tavtest.1, and the
// reports expected in the tally tests contain it as C:\TMP\TAVTEST.1.
std::string MakeTempDirectory() {
  for (int n = 1;; ++n) {
    const std::string path = "/tmp/tavtest." + std::to_string(n);
    if (!fake::Find(TestMachine(), path)) {
      MakeDirectory(path);
      return path;
    }
  }
}

void RemoveTree(const std::string& path) {
  // As rm -rf: what is not there is no failure.
  if (fake::Find(TestMachine(), path) && !fake::RemoveTree(TestMachine(), path))
    std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

void MakeDirectory(const std::string& path) { Require(fake::MakeDirectory(TestMachine(), path) != nullptr, "mkdir", path); }

// A regular file already there is changed in place: content, size and time are replaced, while its
// permissions and stored attributes are not touched here.
void WriteHostFile(const std::string& path, const std::string& content) {
  fake::Machine& machine = TestMachine();
  const fake::NodeRef existing = fake::Find(machine, path, true);
  if (existing && existing->Type == host::EntryType::Regular) {
    Require(fake::Change(machine, path, [&](fake::Node& node) {
              node.Data = content;
              // The size is a field of its own beside the data, so both must be set together.
              node.Size = int64_t(content.size());
              node.ModifyNs = machine.ClockNs;
            }),
            "write", path);
    return;
  }
  // Reached when the path is free, and also when something other than a regular file is there:
  // MakeFile then decides, and a null result throws.
  Require(fake::MakeFile(machine, path, content) != nullptr, "open", path);
}

// Empties the file first and then sets only its size. Data stays empty, so a file of 2^62 bytes
// costs the test no memory.
void WriteSparseFile(const std::string& path, int64_t size) {
  WriteHostFile(path, "");
  Require(fake::Change(TestMachine(), path, [&](fake::Node& node) { node.Size = size; }), "truncate", path);
}

void SetModifyTime(const std::string& path, int64_t seconds) {
  // The node keeps nanoseconds in 64 bits, so `seconds` must stay within about 9.2 thousand
  // million either side of zero.
  fake::Change(TestMachine(), path, [&](fake::Node& node) { node.ModifyNs = seconds * 1'000'000'000; });
}

void MakeLink(const std::string& target, const std::string& path) {
  // The fake takes the new path before the target, the reverse of this procedure's own order; for
  // hard links both have the existing name first.
  Require(fake::MakeLink(TestMachine(), path, target) != nullptr, "symlink", path);
}

void MakeHardLink(const std::string& existing, const std::string& path) {
  Require(fake::MakeHardLink(TestMachine(), existing, path), "link", path);
}

// A fifo, a socket and the devices of the standard layout are all made by the same call, which is
// told nothing of their kind; only the error text differs.
void MakeFifo(const std::string& path) { Require(fake::MakeSpecial(TestMachine(), path) != nullptr, "mkfifo", path); }

void MakeSocket(const std::string& path) { Require(fake::MakeSpecial(TestMachine(), path) != nullptr, "bind", path); }

void MakeDirectoryChain(const std::string& base, int depth, const std::function<std::string(int)>& nameOf,
                        const std::string& fileName, const std::string& content) {
  fake::Machine& machine = TestMachine();
  fake::NodeRef at = fake::Find(machine, base, true);
  // Goes from node to node and not by path, so the depth makes no path longer. nameOf gets 0 to
  // depth - 1; a depth of 0 puts the file into the base itself.
  for (int level = 0; level < depth && at; ++level)
    at = fake::AddEntry(machine, at, nameOf(level), host::EntryType::Directory);
  // A missing base or a level that failed leaves `at` null, and so the file too: the one check
  // below covers all three failures.
  const fake::NodeRef file = at ? fake::AddEntry(machine, at, fileName, host::EntryType::Regular) : nullptr;
  Require(file != nullptr, "chain below", base);
  file->Data = content;
  file->Size = int64_t(content.size());
}

// Only the owner's three bits count here. 0311 gives write and search without read; its 11 for
// group and others is dropped.
void SetMode(const std::string& path, unsigned mode) {
  fake::Change(TestMachine(), path, [mode](fake::Node& node) {
    node.OwnerCanRead = (mode & 0400) != 0;
    node.OwnerCanWrite = (mode & 0200) != 0;
    node.OwnerCanSearch = (mode & 0100) != 0;
  });
}

void MakeUnlistable(const std::string& path) { SetMode(path, 0311); }

bool StoreDosAttributes(const std::string& path, uint32_t attributes) {
  return fake::Change(TestMachine(), path, [attributes](fake::Node& node) {
    // The flag keeps a stored 0 apart from nothing stored.
    node.HasStoredAttributes = true;
    node.StoredAttributes = attributes;
  });
}

void RemoveEntry(const std::string& path) { Require(fake::Remove(TestMachine(), path), "remove", path); }

void RenameEntry(const std::string& from, const std::string& to) {
  Require(fake::Rename(TestMachine(), from, to), "rename", from);
}

std::string RealPath(const std::string& path) {
  fake::Machine& machine = TestMachine();
  const fake::NodeRef node = fake::Find(machine, path, true);
  Require(node != nullptr, "realpath", path);
  // A directory's path is built from its node. For anything else the directory part is resolved by
  // a second call and the name put behind it; the test for "/" makes "/f" of "/" and "f", not
  // "//f".
  if (node->Directory) return fake::PathOf(machine, node);
  std::string directory, name;
  Split(path, directory, name);
  const std::string real = RealPath(directory);
  return real == "/" ? "/" + name : real + "/" + name;
}

std::string WorkingDirectoryPath() {
  fake::Machine& machine = TestMachine();
  return fake::PathOf(machine, machine.Working);
}

void ChangeWorkingDirectory(const std::string& path) {
  if (!fake::SetWorkingDirectory(TestMachine(), path)) std::fprintf(stderr, "chdir: no directory %s\n", path.c_str());
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  fake::SetEnvironment(TestMachine(), name, value);
}

void UnsetEnvironmentValue(const std::string& name) { fake::UnsetEnvironment(TestMachine(), name); }

void UseUtcZone() {
  fake::Machine& machine = TestMachine();
  machine.ZoneKnown = true;
  machine.ZoneOffsetSeconds = 0;
}

// The fake has no superuser: permissions apply to every call of the program.
bool AsOrdinaryUser(const std::function<bool()>& body) { return body(); }

bool PermissionsBindTheTests() { return true; }

bool WithThreadLimit(unsigned limit, const std::function<bool()>& body) {
  fake::Machine& machine = TestMachine();
  const unsigned saved = machine.WorkerLimit;
  // A limit of 4 leaves 3 workers and a limit of 1 none. 0 is caught first, because 0 - 1 would
  // wrap to the largest unsigned value.
  machine.WorkerLimit = limit > 0 ? limit - 1 : 0;  // the test's own thread is one
  const bool result = body();
  // The body ran on the test's own machine, so the old limit is put back for the steps that
  // follow.
  machine.WorkerLimit = saved;
  return result;
}

bool WithOpenFileLimit(unsigned limit, const std::function<bool()>& body) {
  fake::Machine& machine = TestMachine();
  const size_t saved = machine.OpenFileLimit;
  machine.OpenFileLimit = limit;
  const bool result = body();
  machine.OpenFileLimit = saved;
  return result;
}

bool ReadHostVolume(const std::string& path, HostVolumeFigures& figures) {
  fake::Machine& machine = TestMachine();
  const fake::NodeRef node = fake::Find(machine, path, true);
  if (!node) return false;
  // The node's device number leads to its file system. False means that the path is not there or
  // that no file system has that number.
  for (const auto& system : machine.FileSystems)
    if (system->Device == node->Identity.Device) {
      // Filled by position: all blocks, available blocks, bytes in a block. The POSIX host keeps
      // the same order.
      figures = {system->Blocks, system->AvailableBlocks, system->FragmentBytes};
      return true;
    }
  return false;
}
