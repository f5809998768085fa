// The fake host against the contract of the host interface: paths, entries,
// permissions, scans, files, volumes, threads and the terminal, each as the
// POSIX host gives them. Every test runs on the fresh machine its binary
// installs.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/console_io.h"
#include "platform/host/fake/machine.h"
#include "platform/host/files.h"
#include "platform/host/terminal_io.h"
#include "platform/host/threads.h"

namespace {

using fake::Installed;

// Collects the names a directory gives.
class Names final : public host::NameSink {
 public:
  // Copies the name, and returns true because false would end the listing early.
  bool Add(const char* name, size_t length) override {
    Got.emplace_back(name, length);
    return true;
  }
  // Sorts in place, so that tests can compare with a fixed list whatever order the host gives
  // names in.
  std::vector<std::string> Sorted() {
    std::sort(Got.begin(), Got.end());
    return Got;
  }
  // Grows with each listing given to the same object, so a fresh Names is needed wherever the
  // names are checked.
  std::vector<std::string> Got;
};

// The identity a test expects at `path`, read from the tree without the host functions under test.
// A path that leads nowhere gives {}, the same value the path cases use for "nothing". With
// `follow` false a link gives its own identity.
host::FileId IdentityAt(const std::string& path, bool follow = true) {
  const fake::NodeRef node = fake::Find(Installed(), path, follow);
  return node ? node->Identity : host::FileId{};
}

// Gives each test the same small tree: directories lacking one permission each, links of several
// kinds, a special file and a second file system at /m.
class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Machine& m = Installed();
    for (const char* d : {"/a", "/a/b", "/a/b/c", "/a/locked", "/a/blind", "/m"}) ASSERT_TRUE(fake::MakeDirectory(m, d));
    ASSERT_TRUE(fake::MakeFile(m, "/a/b/file.txt", "hello"));
    ASSERT_TRUE(fake::MakeFile(m, "/a/locked/inside", "x"));
    ASSERT_TRUE(fake::MakeFile(m, "/a/blind/inside", "y"));
    // Link texts are kept as written: "b" is relative to /a, and "loop" names itself. Their
    // lengths turn up again as the sizes expected of the links.
    ASSERT_TRUE(fake::MakeLink(m, "/a/rel", "b"));
    ASSERT_TRUE(fake::MakeLink(m, "/a/abs", "/a/b/c"));
    ASSERT_TRUE(fake::MakeLink(m, "/a/loop", "loop"));
    ASSERT_TRUE(fake::MakeLink(m, "/a/tofile", "b/file.txt"));
    ASSERT_TRUE(fake::MakeSpecial(m, "/a/fifo"));
    // Permissions are taken away last, when the entries are already in place. "locked" can be
    // searched but not listed; "blind" can be listed but not searched.
    fake::Change(m, "/a/locked", [](fake::Node& n) { n.OwnerCanRead = false; });
    fake::Change(m, "/a/blind", [](fake::Node& n) { n.OwnerCanSearch = false; });
    fake::FileSystem& other = fake::MakeFileSystem(m);
    other.Label = "OTHER";
    other.Blocks = 1000;
    other.AvailableBlocks = 250;
    other.FragmentBytes = 2048;
    ASSERT_TRUE(fake::MakeDirectory(m, "/m/under"));  // covered by the mount
    // The order matters: "under" was made before this and is hidden by the mount, while "inner" is
    // made after it and so lies in the new file system.
    ASSERT_TRUE(fake::Attach(m, other, "/m", "ext4", "/dev/other"));
    ASSERT_TRUE(fake::MakeDirectory(m, "/m/inner"));
  }
};

TEST_F(FakeHostTest, PathsResolveAsPosixResolvesThem) {
  // Gives the relative cases, "b/c" and "rel/c", somewhere to start.
  ASSERT_TRUE(fake::SetWorkingDirectory(Installed(), "/a"));
  const host::FileId c = IdentityAt("/a/b/c");
  struct Case {
    const char* Path;
    host::FileId Reaches;  // {} for nothing
  };
  const Case cases[] = {
      {"/a/b/c", c},           {"/a/rel/c", c},  {"/a/abs", c},   {"/a/b/../b/./c/", c},
      {"b/c", c},              {"rel/c", c},     {"/a/loop", {}}, {"/a/b/file.txt", {}},
      {"/a/nothing", {}},      {"/a/blind", IdentityAt("/a/blind")},  // a path may end in it
      {"/a/blind/inside", {}}, {"/m/inner", IdentityAt("/m/inner")},  {"/m/under", {}},
      {"/m/..", IdentityAt("/")},  {"/..", IdentityAt("/")},  {"/a/abs/../..", IdentityAt("/a")},
  };
  // Links are followed before ".." is applied: /a/abs leads to /a/b/c, so /a/abs/../.. goes up
  // through /a/b to /a. A path that ends at a file gives no directory, and /m/.. leaves the
  // mounted file system for the root.
  for (const Case& k : cases) {
    const host::DirRef dir = host::OpenDirectory(k.Path);
    EXPECT_EQ(dir ? host::IdentityOf(*dir) : host::FileId{}, k.Reaches) << k.Path;
  }
  EXPECT_NE(IdentityAt("/m/inner").Device, c.Device);  // another file system
}

TEST_F(FakeHostTest, EntriesAreToldAsTheHostSeesThem) {
  fake::Machine& m = Installed();
  ASSERT_TRUE(fake::MakeFile(m, "/a/.dot", ""));
  fake::Change(m, "/a/b/file.txt", [](fake::Node& n) {
    n.OwnerCanWrite = false;
    n.HasStoredAttributes = true;
    n.StoredAttributes = 0x21;
    // Rounding towards zero would give second 0, so this shows that times before the epoch are
    // rounded down.
    n.ModifyNs = -1;  // a nanosecond before the epoch: second -1
  });
  struct Case {
    const char *Directory, *Name;
    host::EntryType Type;
    bool OwnerCanWrite, MountRoot, LinkToDirectory, Hidden;
    int64_t Size;
  };
  using T = host::EntryType;
  // A link's size is the length of its text: 1 for "b", 6 for "/a/b/c", 4 for "loop" and 10 for
  // "b/file.txt". A link to a file or to itself is not a link to a directory.
  const Case cases[] = {
      {"/a", "b", T::Directory, true, false, false, false, 4096},
      {"/a", "rel", T::Link, true, false, true, false, 1},
      {"/a", "abs", T::Link, true, false, true, false, 6},
      {"/a", "loop", T::Link, true, false, false, false, 4},
      {"/a", "tofile", T::Link, true, false, false, false, 10},
      {"/a", "fifo", T::Special, true, false, false, false, 0},
      {"/a", ".dot", T::Regular, true, false, false, true, 0},
      {"/a/b", "file.txt", T::Regular, false, false, false, false, 5},
      {"/", "m", T::Directory, true, true, false, false, 0},  // a mount point, told without asking it
  };
  for (const Case& c : cases) {
    const host::DirRef dir = host::OpenDirectory(c.Directory);
    ASSERT_TRUE(dir) << c.Directory;
    host::Facts facts;
    ASSERT_TRUE(host::StatEntry(*dir, c.Name, facts)) << c.Name;
    EXPECT_EQ(facts.Type, c.Type) << c.Name;
    EXPECT_EQ(facts.OwnerCanWrite, c.OwnerCanWrite) << c.Name;
    EXPECT_EQ(facts.MountRoot, c.MountRoot) << c.Name;
    EXPECT_EQ(facts.LinkToDirectory, c.LinkToDirectory) << c.Name;
    EXPECT_EQ(facts.HiddenByName, c.Hidden) << c.Name;
    EXPECT_EQ(facts.Size, c.Size) << c.Name;
    // A mount point has no identity to tell, and the others are compared unfollowed, so a link
    // must show its own identity and not its target's.
    EXPECT_EQ(facts.Identity, c.MountRoot ? host::FileId{} : IdentityAt(std::string(c.Directory) + "/" + c.Name, false))
        << c.Name;
  }
  host::Facts facts;
  host::StatEntry(*host::OpenDirectory("/a/b"), "file.txt", facts);
  EXPECT_TRUE(facts.HasStoredAttributes);
  EXPECT_EQ(facts.StoredAttributes, 0x21u);
  EXPECT_EQ(facts.ModifyTime, -1);
  std::string target;
  EXPECT_TRUE(host::ReadLink(*host::OpenDirectory("/a"), "abs", target));
  EXPECT_EQ(target, "/a/b/c");
  // "b" is a directory, so there is no link text to read.
  EXPECT_FALSE(host::ReadLink(*host::OpenDirectory("/a"), "b", target));
}

TEST_F(FakeHostTest, ReadingNeedsTheReadPermissionAndLookingUpTheSearchPermission) {
  const host::DirRef a = host::OpenDirectory("/a");
  ASSERT_TRUE(a);
  // Opening succeeds for both, because it takes the search permission of /a and none of the
  // directory opened.
  const host::DirRef locked = host::OpenChild(a, "locked", false, IdentityAt("/a/locked"));
  const host::DirRef blind = host::OpenChild(a, "blind", false, IdentityAt("/a/blind"));
  ASSERT_TRUE(locked && blind);
  Names names;
  host::Facts facts;
  // The two directories fail in opposite ways: "locked" refuses the listing but finds a known
  // name, "blind" lists its names but finds none of them.
  EXPECT_FALSE(host::ReadNames(*locked, names));
  EXPECT_TRUE(host::StatEntry(*locked, "inside", facts));  // a name typed exactly
  EXPECT_TRUE(host::ReadNames(*blind, names));
  EXPECT_EQ(names.Sorted(), std::vector<std::string>{"inside"});
  EXPECT_FALSE(host::StatEntry(*blind, "inside", facts));
  host::File file;
  EXPECT_FALSE(host::OpenFile(*blind, "inside", file));
  host::Scan scan;
  // A scan needs both permissions, so each directory is refused for the one it lacks.
  EXPECT_FALSE(host::OpenScanOf(*locked, scan));
  EXPECT_FALSE(host::OpenScanOf(*blind, scan));
}

TEST_F(FakeHostTest, ADirectoryIsHeldWhereverItGoesAndFollowedOnlyWhenAsked) {
  fake::Machine& m = Installed();
  const host::DirRef a = host::OpenDirectory("/a");
  EXPECT_FALSE(host::OpenChild(a, "rel", false, {}));  // a link, not followed
  EXPECT_TRUE(host::OpenChild(a, "rel", true, {}));
  EXPECT_FALSE(host::OpenChild(a, "b", false, IdentityAt("/a/locked")));  // not the one expected
  const host::DirRef b = host::OpenChild(a, "b", false, IdentityAt("/a/b"));
  ASSERT_TRUE(b);
  // `b` was opened before the rename and has to go on reading the same directory, though /a/b no
  // longer exists.
  ASSERT_TRUE(fake::Rename(m, "/a/b", "/moved"));
  Names names;
  EXPECT_TRUE(host::ReadNames(*b, names));  // held as a descriptor holds it
  EXPECT_EQ(names.Sorted(), (std::vector<std::string>{"c", "file.txt"}));
  ASSERT_TRUE(fake::SetWorkingDirectory(m, "/moved/c"));
  EXPECT_EQ(host::WorkingDirectory(), "/moved/c");
  // Removes the working directory along with its parent. It has no path any more, but the machine
  // still holds it, so it opens and lists as empty.
  ASSERT_TRUE(fake::RemoveTree(m, "/moved"));
  EXPECT_EQ(host::WorkingDirectory(), "");  // removed: no path
  const host::DirRef gone = host::OpenWorkingDirectory();
  ASSERT_TRUE(gone);
  Names none;
  EXPECT_TRUE(host::ReadNames(*gone, none));
  EXPECT_TRUE(none.Got.empty());
  // Opened without a recorded parent, so ".." has to come from the tree, which the directory has
  // left.
  EXPECT_FALSE(host::OpenParent(gone));
}

TEST_F(FakeHostTest, RenamesAndRemovalsFollowPosix) {
  fake::Machine& m = Installed();
  ASSERT_TRUE(fake::MakeFile(m, "/a/one", "1"));
  ASSERT_TRUE(fake::MakeFile(m, "/a/two", "22"));
  ASSERT_TRUE(fake::MakeDirectory(m, "/a/empty"));
  struct Case {
    const char *From, *To;
    bool Done;
  };
  // The cases run in order on one tree, and later ones rest on earlier ones: /a/empty can be
  // replaced by /a/b only because the file before it was refused and left it empty.
  const Case renames[] = {
      {"/a/one", "/a/two", true},     // a file replaces a file
      {"/a/b", "/a/b/c/d", false},    // never below itself
      {"/a/two", "/a/empty", false},  // a file never replaces a directory
      {"/a/b", "/a/locked", false},   // nor a directory a directory that is not empty
      {"/a/b", "/a/empty", true},     // an empty one it does
      {"/m", "/a/m", false},          // a mount point stays
      {"/a/none", "/a/x", false},
  };
  for (const Case& c : renames) EXPECT_EQ(fake::Rename(m, c.From, c.To), c.Done) << c.From << " " << c.To;
  // The data of /a/one, which took the place of "22".
  EXPECT_EQ(fake::Find(m, "/a/two")->Data, "1");
  // /a/empty is now the former /a/b and has brought "c" and "file.txt" with it, which is why
  // removing it fails below.
  EXPECT_TRUE(fake::Find(m, "/a/empty/c"));
  EXPECT_FALSE(fake::Remove(m, "/a/empty"));  // not empty
  EXPECT_TRUE(fake::Remove(m, "/a/empty/c"));
  EXPECT_TRUE(fake::MakeHardLink(m, "/a/two", "/a/three"));
  // Compares the nodes and not the data: both names must lead to one file.
  EXPECT_EQ(fake::Find(m, "/a/three"), fake::Find(m, "/a/two"));
  // A directory may not have a second name.
  EXPECT_FALSE(fake::MakeHardLink(m, "/a/empty", "/a/dirlink"));
}

TEST_F(FakeHostTest, AScanSeesItsDirectoryChangeAndItsEntriesVanish) {
  fake::Machine& m = Installed();
  const host::DirRef a = host::OpenDirectory("/a");
  // Stays open through all the cases, so each child is looked up in the same parent while the tree
  // changes below it.
  host::Scan top;
  ASSERT_TRUE(host::OpenScanOf(*a, top));
  EXPECT_EQ(top.Identity, IdentityAt("/a"));
  // Each change of "b" after its scan was opened shows; each is made on a
  // fresh "b".
  struct Case {
    const char* What;
    std::function<void()> Change;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"an entry added", [&] { fake::MakeFile(m, "/a/b/new", ""); }},
      {"an entry removed", [&] { fake::Remove(m, "/a/b/file.txt"); }},
      {"its permissions", [&] { fake::Change(m, "/a/b", [](fake::Node& n) { n.OwnerCanWrite = false; }); }},
      {"swapped for a link", [&] { fake::Rename(m, "/a/b", "/gone"), fake::MakeLink(m, "/a/b", "gone"); }},
      {"swapped for another", [&] { fake::Rename(m, "/a/b", "/gone"), fake::MakeDirectory(m, "/a/b"); }},
  };
  for (const Case& c : cases) {
    // The results are not checked, since /gone exists only after a case that moved "b" there.
    fake::RemoveTree(m, "/gone");
    fake::RemoveTree(m, "/a/b");
    fake::MakeDirectory(m, "/a/b");
    fake::MakeFile(m, "/a/b/file.txt", "hello");
    host::Scan b;
    ASSERT_TRUE(host::OpenScanChild(top, "b", b)) << c.What;
    // Kept from before the change, to be compared with the directory's time after it.
    const int64_t stamp = b.ChangeStamp;
    c.Change();
    // The "nothing" case shows that opening the scan does not itself count as a change.
    EXPECT_EQ(host::ScanChildUnchanged(top, "b", b), std::string(c.What) == "nothing") << c.What;
    // Picks the two cases that add or remove an entry. In the swapped cases the name leads to
    // something else by now, so its time would say nothing about the old directory.
    if (std::string(c.What).find("entry") != std::string::npos) {
      EXPECT_NE(fake::Find(m, "/a/b")->ModifyNs, stamp) << c.What;  // its change stamp moved on
    }
    // Closed in each turn, or the count at the end of the test would not come back to 0.
    host::CloseScan(b);
  }
  // The last case left a new, empty "b", so the file has to be made again.
  fake::MakeFile(m, "/a/b/file.txt", "hello");
  host::Scan b, link;
  ASSERT_TRUE(host::OpenScanChild(top, "b", b));
  host::Facts facts;
  EXPECT_TRUE(host::StatScanEntry(b, "file.txt", facts));
  fake::Remove(m, "/a/b/file.txt");
  EXPECT_FALSE(host::StatScanEntry(b, "file.txt", facts));  // vanished
  EXPECT_FALSE(host::OpenScanChild(top, "rel", link));     // a link is never followed
  host::CloseScan(b);
  host::CloseScan(top);
  // Every scan opened was closed, and the refused one took no handle.
  EXPECT_EQ(m.OpenHandles->load(), 0);
}

TEST_F(FakeHostTest, ScansAndFilesStayWithinTheOpenFileLimit) {
  fake::Machine& m = Installed();
  // Room for two scans and one file together, as both kinds count against the one limit. The
  // second file is refused until a scan is closed.
  m.OpenFileLimit = 3;
  // Half of 3, rounded down, however many are wanted.
  EXPECT_EQ(host::ReserveScanDescriptors(100), 1u);
  const host::DirRef b = host::OpenDirectory("/a/b");
  host::Scan s1, s2;
  host::File f1, f2;
  ASSERT_TRUE(host::OpenScanOf(*b, s1));
  ASSERT_TRUE(host::OpenScanOf(*b, s2));
  ASSERT_TRUE(host::OpenFile(*b, "file.txt", f1));
  EXPECT_FALSE(host::OpenFile(*b, "file.txt", f2));
  host::CloseScan(s1);
  // The same File can be tried again, as the refused attempt took nothing.
  EXPECT_TRUE(host::OpenFile(*b, "file.txt", f2));
  host::CloseScan(s2);
  host::CloseFile(f1);
  host::CloseFile(f2);
  EXPECT_EQ(m.OpenHandles->load(), 0);
  // A closed file is marked with -1, so closing it again would do nothing.
  EXPECT_EQ(f1.Handle, -1);
}

TEST_F(FakeHostTest, FilesReadTheirDataThenZerosAndFailAsTheyAreTold) {
  fake::Machine& m = Installed();
  fake::Change(m, "/a/b/file.txt", [](fake::Node& n) { n.Size = 8; });  // three bytes past its data
  ASSERT_TRUE(fake::MakeFile(m, "/a/broken", "data"));
  // The file still opens; the error comes with the read.
  fake::Change(m, "/a/broken", [](fake::Node& n) { n.ReadError = EIO; });
  fake::FileSystem& proc = fake::MakeFileSystem(m);
  // Files on such a file system are listed but refuse to open, which the last check below tries
  // with /proc/kmsg.
  proc.KernelState = true;
  ASSERT_TRUE(fake::MakeDirectory(m, "/proc"));
  ASSERT_TRUE(fake::Attach(m, proc, "/proc", "proc", "proc"));
  ASSERT_TRUE(fake::MakeFile(m, "/proc/kmsg", "kernel"));
  const host::DirRef a = host::OpenDirectory("/a");
  host::File file;
  ASSERT_TRUE(host::OpenFile(*a, "tofile", file));  // through the link
  char buffer[16];
  int error = 0;
  // The two reads split the data: the first gives "hel", the second "lo" and the three zeros up to
  // Size 8. The read after them is at the end and gives 0.
  EXPECT_EQ(host::ReadFile(file, buffer, 3, error), 3);
  EXPECT_EQ(host::ReadFile(file, buffer + 3, sizeof buffer, error), 5);
  // The length is passed because a plain literal would end at the first zero.
  EXPECT_EQ(std::string(buffer, 8), std::string("hello\0\0\0", 8));
  EXPECT_EQ(host::ReadFile(file, buffer, sizeof buffer, error), 0);
  host::CloseFile(file);
  ASSERT_TRUE(host::OpenFile(*a, "broken", file));
  EXPECT_EQ(host::ReadFile(file, buffer, sizeof buffer, error), -1);
  EXPECT_EQ(error, EIO);
  host::CloseFile(file);
  // Only regular files open: a special file and a directory are refused by type, the last one for
  // its file system.
  EXPECT_FALSE(host::OpenFile(*a, "fifo", file));
  EXPECT_FALSE(host::OpenFile(*a, "b", file));
  EXPECT_FALSE(host::OpenFile(*host::OpenDirectory("/proc"), "kmsg", file));
}

TEST_F(FakeHostTest, VolumesAndTheMountTable) {
  // Asked by a directory inside the mount and not by the mount point, to show that the path only
  // has to lie in the volume.
  const host::Volume other = host::ReadVolume("/m/inner");
  EXPECT_TRUE(other.Ready);
  EXPECT_EQ(other.Blocks, 1000u);
  EXPECT_EQ(other.AvailableBlocks, 250u);
  EXPECT_EQ(other.FragmentBytes, 2048u);
  // Not set by the fixture, so this is the value a new file system starts with.
  EXPECT_EQ(other.SectorBytes, 512u);
  EXPECT_FALSE(host::ReadVolume("/nowhere").Ready);
  EXPECT_TRUE(host::ReadVolume("/a").Ready);
  const std::vector<host::Mount>& table = host::MountTable();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].MountPoint, "/");
  EXPECT_EQ(table[1].MountPoint, "/m");
  EXPECT_EQ(table[1].Type, "ext4");
  // The table and the entries must agree on the device, so that a file can be matched to its
  // mount.
  EXPECT_EQ(table[1].Device, IdentityAt("/m").Device);
  EXPECT_EQ(host::ReadVolumeLabel(table[1]), "OTHER");
  EXPECT_EQ(host::ReadVolumeLabel(table[0]), "");
}

TEST(FakeThreadsTest, WorkersRunAndWordsWakeTheirSleepers) {
  fake::Machine& m = Installed();
  std::atomic<uint32_t> word{0};
  // The word holds 0 and the caller expects 1, so the wait returns at once; if it slept, the test
  // would hang for a minute.
  host::WaitWord(word, 1, 60'000);  // not the value expected: no sleep at all
  host::WaitWord(word, 0, 1);       // the timeout ends it
  ASSERT_TRUE(host::StartWorker(
      [](void* arg) {
        auto& w = *static_cast<std::atomic<uint32_t>*>(arg);
        // The store must come before the wake, or the sleeper could wake, still see 0 and go back
        // to sleep with no one left to wake it.
        w.store(1);
        host::WakeWord(w);
      },
      &word));
  // The worker may have stored already, and then the loop below does not wait at all. The bound of
  // 30 seconds is half the timeout, so a sleeper that was not woken fails the test.
  const auto start = std::chrono::steady_clock::now();
  while (word.load() == 0) host::WaitWord(word, 0, 60'000);
  // Woken, not timed out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(m.WorkersStarted.load(), 1);
  // From here on starting a worker fails, as on a host that has no thread to give.
  m.RefuseWorkers = true;
  EXPECT_FALSE(host::StartWorker([](void*) {}, nullptr));
  m.Cores = 0;
  m.ConfiguredWorkers = 7;
  m.WorkersThatFit = 2;
  // At least one core is told even when the machine is set to 0.
  EXPECT_EQ(host::UsableCores(), 1u);
  EXPECT_EQ(host::ConfiguredWorkers(), 7);
  // Five are asked for and two fit, so the answer is two.
  EXPECT_EQ(host::WorkersThatFit(5), 2u);
}

TEST(FakeTerminalTest, WritesAreRecordedKeysPlayedBackAndTheEndThrown) {
  fake::Terminal& console = Installed().Console;
  // FEh is a filled square in CP437 and comes out as its UTF-8 bytes, E2 96 A0, with the line end
  // as "\n".
  host::PutConsoleText("out\xFE");
  host::PutConsoleLineEnd();
  EXPECT_EQ(console.Output, "");  // gathered until the flush
  EXPECT_EQ(host::FlushConsole(), 0);
  // Error text is not gathered: it goes to its own record without a flush.
  EXPECT_EQ(host::WriteError("err", 3), 0);
  console.WriteFailure = EPIPE;
  EXPECT_EQ(host::FlushConsole(), 0);  // nothing gathered, nothing written
  // This text must not show up in Output. The failed flush drops it, so the flush after the
  // failure is lifted has nothing to send.
  host::PutConsoleText("lost");
  EXPECT_EQ(host::FlushConsole(), EPIPE);
  console.WriteFailure = 0;
  EXPECT_EQ(host::FlushConsole(), 0);  // dropped by the failed flush
  EXPECT_EQ(console.Output, "out\xE2\x96\xA0\n");
  EXPECT_EQ(console.Error, "err");
  EXPECT_STREQ(host::ErrorText(EPIPE), std::strerror(EPIPE));
  // Two keys are queued, so the third wait finds none and reports the keyboard as ended. A lone
  // 1Bh counts as a whole key.
  console.Keys = {'a', 0x1B};
  EXPECT_EQ(host::WaitKey(), host::KeyRead::Key);
  EXPECT_EQ(host::WaitKey(), host::KeyRead::Key);
  EXPECT_EQ(host::WaitKey(), host::KeyRead::Ended);
  // With no key left, a pending break turns the answer from Ended into Interrupted.
  console.Break = true;
  EXPECT_EQ(host::WaitKey(), host::KeyRead::Interrupted);
  // Asking leaves the break pending; TakeBreak clears it, so a second take finds none.
  EXPECT_TRUE(host::BreakRequested());
  EXPECT_TRUE(host::TakeBreak());
  EXPECT_FALSE(host::TakeBreak());
  // The clock moves by this much at each reading, so the difference between two readings is exact.
  console.ClockStepNs = 5;
  const int64_t first = host::MonotonicNs();
  EXPECT_EQ(host::MonotonicNs(), first + 5);
  // Taken first, so that giving the terminal back has a screen to release.
  host::TakeConsoleScreen(true);
  host::GiveBackTerminal();
  EXPECT_FALSE(console.ScreenTaken);
  EXPECT_EQ(console.GivenBack, 1);
  try {
    // On the fake machine this throws where a real process would end, which lets the test go on.
    // The line after it runs only if the call returned.
    host::EndProcess(101);
    ADD_FAILURE() << "EndProcess returned";
  } catch (const fake::ProcessEnded& ended) {
    EXPECT_EQ(ended.Code, 101);
  }
  EXPECT_EQ(console.EndedWith, 101);
}

TEST(FakeProcessTest, EnvironmentZoneAndPaths) {
  fake::Machine& m = Installed();
  fake::SetEnvironment(m, "TAV", "/one/");
  // Starts with the same letters as TAV, so setting or removing TAV must match the whole name and
  // leave this one alone.
  fake::SetEnvironment(m, "TAVX", "x");
  fake::SetEnvironment(m, "TAV", "/two/");
  const std::vector<std::string_view> environment = host::Environment();
  // The views are copied into strings for the comparison. The second value of TAV has replaced the
  // first in its old place, ahead of TAVX.
  EXPECT_EQ(std::vector<std::string>(environment.begin(), environment.end()),
            (std::vector<std::string>{"TAV=/two/", "TAVX=x"}));
  fake::UnsetEnvironment(m, "TAV");
  EXPECT_EQ(host::Environment().size(), 1u);
  int64_t offset = 0;
  m.ZoneOffsetSeconds = 3600;
  EXPECT_TRUE(host::ZoneOffset(0, offset));
  EXPECT_EQ(offset, 3600);
  m.ZoneKnown = false;
  EXPECT_FALSE(host::ZoneOffset(0, offset));
  std::string below;
  // The trailing slash is not part of what lies below.
  EXPECT_TRUE(host::PathBelow("/home/alice/", "/home", below));
  EXPECT_EQ(below, "alice");
  // Sharing the first letters is not enough; a separator has to follow the directory.
  EXPECT_FALSE(host::PathBelow("/homework", "/home", below));
  // The root already ends in a separator, so no second one is added.
  EXPECT_EQ(host::JoinPath("/", "etc"), "/etc");
  EXPECT_TRUE(host::IsHostPath("a/b"));
  EXPECT_FALSE(host::IsHostPath("A\\B"));
  // In a typed path the backslash separates as well as the slash. The double slash leaves an empty
  // component, while the slash at the end adds none and is told by Trailing.
  const host::PathParts parts = host::SplitHostPath("/home\\alice//notes/", true);
  EXPECT_EQ(parts.Start, "/");
  EXPECT_EQ(parts.Components, (std::vector<std::string>{"home", "alice", "", "notes"}));
  EXPECT_TRUE(parts.Trailing);
}

}  // namespace
