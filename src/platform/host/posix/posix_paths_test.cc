// Host paths as the POSIX host writes and splits them.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/host/files.h"

namespace {

// The answer comes from a search for '/' alone, without touching the file system, so "." and ".."
// are not host paths though they name directories.
TEST(PosixPathsTest, TextWithASlashIsAHostPath) {
  const struct {
    const char* Text;
    bool HostPath;
  } cases[] = {
      {"/etc/hostname", true}, {"a/b", true}, {"./x", true}, {"x/", true},
      {"C:\\DIR\\NAME.EXT", false}, {"\\", false}, {".", false}, {"..", false}, {"notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host::IsHostPath(c.Text), c.HostPath) << c.Text;
}

TEST(PosixPathsTest, SplitsIntoStartComponentsAndTrailingSeparator) {
  const struct {
    const char* Path;
    bool Typed;
    const char* Start;
    // A doubled separator is kept as an empty component, so "a//b" gives three.
    std::vector<std::string> Components;
    // False for "/" alone, whose only separator is already the start.
    bool Trailing;
  } cases[] = {
      {"/", false, "/", {}, false},
      {"/etc/hostname", false, "/", {"etc", "hostname"}, false},
      {"/home/alice/", false, "/", {"home", "alice"}, true},
      {"a//b", false, "", {"a", "", "b"}, false},
      {"../x", false, "", {"..", "x"}, false},
      {"a\\b/c", false, "", {"a\\b", "c"}, false},  // a backslash is a name character on the host
      {"a\\b/c", true, "", {"a", "b", "c"}, false},  // but separates in what the user types
      {"\\tmp\\x\\", true, "/", {"tmp", "x"}, true},
      {"", false, "", {}, false},
  };
  for (const auto& c : cases) {
    const host::PathParts parts = host::SplitHostPath(c.Path, c.Typed);
    EXPECT_EQ(parts.Start, c.Start) << c.Path;
    EXPECT_EQ(parts.Components, c.Components) << c.Path;
    EXPECT_EQ(parts.Trailing, c.Trailing) << c.Path;
  }
}

TEST(PosixPathsTest, JoinsAndTellsWhatLiesBelow) {
  // A directory that already ends in the separator gets no second one.
  EXPECT_EQ(host::JoinPath("/", "etc"), "/etc");
  EXPECT_EQ(host::JoinPath("/home", "alice"), "/home/alice");
  std::string below;
  EXPECT_TRUE(host::PathBelow("/home/alice/notes.txt", "/home", below));
  EXPECT_EQ(below, "alice/notes.txt");
  EXPECT_TRUE(host::PathBelow("/home", "/home", below));
  // The string still held "alice/notes.txt", so a path equal to the directory must overwrite it
  // with nothing.
  EXPECT_EQ(below, "");
  // A match must end at a component boundary: here "/home" is followed by 'w'.
  EXPECT_FALSE(host::PathBelow("/homework", "/home", below));
  // PathBelow refuses a path without a leading '/' before it compares anything, even against the
  // root.
  EXPECT_FALSE(host::PathBelow("home/x", "/", below));
}

}  // namespace
