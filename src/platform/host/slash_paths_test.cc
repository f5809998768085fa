/*
 * Checks the splitting, joining and containment rules on literal paths, without touching a file
 * system. Tables of cases run through one loop each, and a failed expectation prints the path it
 * was given. Both the '/' form and the drive letter form with '\' are covered, so a change for one
 * kind of path shows its effect on the other.
 */
#include "platform/host/slash_paths.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SlashPathsTest, PathsSplitAtTheirSeparatorAndTypedOnesAtEitherSlash) {
  struct Case {
    std::string Path;
    bool Typed;
    std::string Start;
    std::vector<std::string> Components;
    bool Trailing;
  };
  // A backslash stays part of the name in an untyped path but splits a typed one.
  const Case cases[] = {
      {"/", false, "/", {}, false},
      {"", false, "", {}, false},
      {"a/b", false, "", {"a", "b"}, false},
      {"/home\\alice", false, "/", {"home\\alice"}, false},
      {"/home\\alice//notes/", true, "/", {"home", "alice", "", "notes"}, true},
      {"\\x", true, "/", {"x"}, false},
  };
  for (const Case& c : cases) {
    const host::PathParts parts = host::SplitSlashPath(c.Path, c.Typed);
    EXPECT_EQ(parts.Start, c.Start) << c.Path;
    EXPECT_EQ(parts.Components, c.Components) << c.Path;
    EXPECT_EQ(parts.Trailing, c.Trailing) << c.Path;
  }
  // The 3 skips "X:\", and the last backslash sets Trailing without adding an empty component.
  const host::PathParts lettered = host::SplitPathAfter("X:\\DIR/NAME\\", "X:\\", 3, '\\', true);
  EXPECT_EQ(lettered.Start, "X:\\");
  EXPECT_EQ(lettered.Components, (std::vector<std::string>{"DIR", "NAME"}));
  EXPECT_TRUE(lettered.Trailing);
}

TEST(SlashPathsTest, JoiningAndThePartBelowADirectoryGoComponentWise) {
  EXPECT_EQ(host::JoinPathWith("/", "etc", '/'), "/etc");
  EXPECT_EQ(host::JoinPathWith("/home", "alice", '/'), "/home/alice");
  // The root already ends in its separator, so no second one is added.
  EXPECT_EQ(host::JoinPathWith("X:\\", "DIR", '\\'), "X:\\DIR");
  struct Case {
    std::string Path, Directory;
    char Separator;
    bool Below;
    std::string Rest;
  };
  const Case cases[] = {
      {"/home/alice/notes.txt", "/home", '/', true, "alice/notes.txt"},
      {"/home/alice/", "/home", '/', true, "alice"},
      {"/home", "/home", '/', true, ""},
      {"/etc/x", "/", '/', true, "etc/x"},
      {"/homework", "/home", '/', false, ""},
      {"/home", "", '/', false, ""},
      {"X:\\DIR\\NAME", "X:\\", '\\', true, "DIR\\NAME"},
      {"X:\\DIR\\NAME", "X:\\DIR", '\\', true, "NAME"},
      {"X:\\DIRT", "X:\\DIR", '\\', false, ""},
  };
  for (const Case& c : cases) {
    std::string below;
    EXPECT_EQ(host::PathBelowWith(c.Path, c.Directory, c.Separator, below), c.Below) << c.Path << " " << c.Directory;
    // The rest is compared only on success, since a refused path leaves `below` unwritten.
    if (c.Below) {
      EXPECT_EQ(below, c.Rest) << c.Path << " " << c.Directory;
    }
  }
}

}  // namespace
