/*
 * Checks TrimBlanks and UpperCase on plain strings, and FileExists on host files reached through
 * DOS paths. The FileExists cases share one tree written at the start of their test, so the
 * wildcard paths have an entry they could match and must still fail. The last two checks come
 * after the move into sub, because they name that directory and its parent relatively.
 */
#include "driver/text_helpers.h"

#include <gtest/gtest.h>

#include "dos_fixture.h"

namespace {

TEST(TrimBlanksTest, RemovesCodesUpTo32AtBothEnds) {
  // The length given with the first text keeps its zero byte; without it the string would end
  // after the tab.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\t\0word\r\n", 8), "word"},
      {"   ", ""},
      {"", ""},
      {"two   words", "two   words"},
      {"\xff" "x ", "\xff" "x"},
      {"\x7f ", "\x7f"},
      {" \x1a" "z\x1a", "z"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimBlanks(text), trimmed);
}

TEST(UpperCaseTest, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperCase("readme.txt"), "README.TXT");
  // 84h is a small letter in code page 437 and stays, although UpperDos would change it; { is the
  // code right after z.
  EXPECT_EQ(UpperCase("a1-\x84z{"), "A1-\x84Z{");
}

class FileExistsTest : public DosTreeTest {};

TEST_F(FileExistsTest, TheFoundNameMustEqualTheKey) {
  WriteHostFile(Host("README.TXT"), "r");
  WriteHostFile(Host("CMakeLists.txt"), "c");
  WriteHostFile(Host("LONGNAME.TEX"), "l");
  WriteHostFile(Host(".profile"), "h");
  SetMode(Host(".profile"), 0444);
  MakeDirectory(Host("sub"));
  const std::pair<const char*, bool> cases[] = {
      {"C:\\README.TXT", true},
      {"C:\\readme.txt", false},  // the name found is README.TXT, the key readme.txt
      {"README.TXT", true},
      {"C:\\CMAKELISTS.TXT", true},  // a long host name typed in full
      {"C:\\LONGNAME1.TEXT", true},  // cut to 8 and 3 as DOS does
      {"C:\\PROFIL~1", true},        // hidden and read-only
      {"C:\\SUB", true},
      {"C:\\*.TXT", false},
      {"C:\\README.?XT", false},
      {"C:", false},
      {"C:\\", false},
      {"C:\\SUB\\", false},
      {"", false},
      {"C:\\NONE", false},
      {"D:\\README.TXT", false},
      {"C:\\SUB\\.", true},
      {"C:\\SUB\\..", true},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(FileExists(path), exists) << path;
  UseWorkingDirectory("sub");
  EXPECT_TRUE(FileExists("."));
  EXPECT_TRUE(FileExists(".."));
}

}  // namespace
