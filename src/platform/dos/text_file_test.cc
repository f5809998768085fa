#include <gtest/gtest.h>

#include "dos_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_testing.h"

namespace {

class TextFileTest : public DosTreeTest {
 protected:
  std::vector<std::string> Lines(const std::string& content) {
    WriteHostFile(Host("file.inf"), content);
    TextFile file;
    std::vector<std::string> lines;
    if (!OpenTextForReading("C:\\FILE.INF", file)) return {"(cannot open)"};
    while (!AtEndAfterBlanks(file)) lines.push_back(ReadTextLine(file, 255));
    CloseText(file);
    return lines;
  }
};

TEST_F(TextFileTest, LineRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("one\r\ntwo\r\n"), (V{"one", "two"}));
  EXPECT_EQ(Lines("one\rtwo"), (V{"one", "two"}));              // CR alone ends a line; no final line end
  EXPECT_EQ(Lines("one\ntwo\n"), (V{"one", "two"}));            // LF alone ends a line, as on the host
  EXPECT_EQ(Lines("one\r\n\r\n\r\n   \t two"), (V{"one", "two"}));  // blanks and empty lines passed over
  EXPECT_EQ(Lines("one\r\nt\x1awo\r\nthree"), (V{"one", "t"}));  // Ctrl-Z ends the file
  EXPECT_EQ(Lines(""), (V{}));
  EXPECT_EQ(Lines("\x1a" "after"), (V{}));
  EXPECT_EQ(Lines("caf\xc3\xa9\r\n\xe2\x82\xac\r\nbad\xff\r\n"), (V{"caf\x82", "?", "bad\xff"}));
}

// Only a mark at the very start is dropped; one anywhere else is a character
// that CP437 lacks, and a mark cut short is no valid UTF-8, kept as it is.
TEST_F(TextFileTest, AByteOrderMarkAtTheStartIsDropped) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"\xef\xbb\xbfTXT: Plain text\r\nMD: Markdown\n", {"TXT: Plain text", "MD: Markdown"}},
      {"\xef\xbb\xbf", {}},
      {"\xef\xbb\xbf\n\nTXT: after empty lines", {"TXT: after empty lines"}},
      {"\xef\xbb\xbf\xef\xbb\xbfTXT", {"?TXT"}},
      {"TXT\n\xef\xbb\xbfMD", {"TXT", "?MD"}},
      {"\xef\xbbTXT", {"\xef\xbbTXT"}},
      {"\xef\xbb", {"\xef\xbb"}},
  };
  for (const auto& [content, lines] : cases) EXPECT_EQ(Lines(content), lines) << content;
}

TEST_F(TextFileTest, EveryLineEndGivesTheSameLines) {
  // "b" ends with blanks, which the line keeps; the empty line is passed over.
  const std::vector<std::string> expected = {"TXT: Plain text", "b  ", "c", "MD: Markdown"};
  const std::pair<const char*, std::string> files[] = {
      {"CR LF", "TXT: Plain text\r\nb  \r\n\r\nc\r\nMD: Markdown\r\n"},
      {"LF", "TXT: Plain text\nb  \n\nc\nMD: Markdown\n"},
      {"CR", "TXT: Plain text\rb  \r\rc\rMD: Markdown\r"},
      {"mixed", "TXT: Plain text\nb  \r\r\nc\rMD: Markdown"},
      {"LF CR", "TXT: Plain text\n\rb  \n\rc\n\rMD: Markdown\n\r"},  // two line ends each time
  };
  for (const auto& [name, content] : files) EXPECT_EQ(Lines(content), expected) << name;
  // A CR LF that the 4096-byte buffer splits is still one line end.
  const std::string first(4095, 'a');
  EXPECT_EQ(Lines(first + "\r\nnext\n"), (std::vector<std::string>{std::string(255, 'a'), "next"}));
}

TEST_F(TextFileTest, LinesCountAtMost255ConvertedCharacters) {
  const std::string longLine = std::string(254, 'a') + "\xc3\xa9" + "bc:tail";
  const std::vector<std::string> lines = Lines(longLine + "\r\nnext");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(254, 'a') + "\x82");
  EXPECT_EQ(lines[1], "next");
  const std::vector<std::string> huge = Lines(std::string(100000, 'x') + "\r\nnext");
  ASSERT_EQ(huge.size(), 2u);
  EXPECT_EQ(huge[0].size(), 255u);
}

TEST_F(TextFileTest, OnlyRegularFilesAreOpened) {
  TextFile file;
  MakeDirectory(Host("dir.inf"));
  EXPECT_FALSE(OpenTextForReading("C:\\DIR.INF", file));
  MakeFifo(Host("fifo.inf"));
  EXPECT_FALSE(OpenTextForReading("C:\\FIFO.INF", file));  // and it does not hang
  EXPECT_FALSE(OpenTextForReading("C:\\NONE.INF", file));
  MapDrive('C', "/");
  EXPECT_FALSE(OpenTextForReading("C:\\dev\\zero", file));
}

}  // namespace
