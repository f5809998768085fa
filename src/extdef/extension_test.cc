/*
 * Checks the extension lookup from end to end, through information files written into the
 * fixture's tree. The fixture makes a tav directory, points TAV at it and removes the variable
 * afterwards. A test writes extfile.inf there, maps drive C to the host's root and compares the
 * returned text with a definition or a failure message. That mapping is what lets the expected
 * messages be spelled as C: paths.
 */
#include "extdef/extension.h"

#include <gtest/gtest.h>

#include "dos_fixture.h"
#include "platform/dos/dos_testing.h"

namespace {

class ExtensionTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    MakeDirectory(Host("tav"));
    SetEnvironmentValue("TAV", Root + "/tav/");
  }
  void TearDown() override {
    UnsetEnvironmentValue("TAV");
    DosTreeTest::TearDown();
  }
  void Information(const std::string& content) { WriteHostFile(Host("tav/extfile.inf"), content); }
  // Holds only while drive C is mapped to "/": the leading slash is dropped for "C:\" and the
  // others are turned, so "/a/tav" becomes "C:\a\tav". Letter case stays, as it does in the
  // messages.
  std::string Dos(const std::string& hostPath) const {
    std::string dos = "C:\\" + hostPath.substr(1);
    for (char& c : dos)
      if (c == '/') c = '\\';
    return dos;
  }
};

TEST_F(ExtensionTest, ExampleLines) {
  // The second QZX line must lose to the first, and the commented one must not count. The key
  // ".PLN" brings its own dot, so it is compared as "..PLN" and never matches. Only the first
  // colon splits a line, which keeps "Log: plain text" whole.
  Information(
      "#QZX: retired entry\r\n"
      "qzx : Quarterly zone export\r\n"
      "QZX: Second description\r\n"
      "WRK:\r\n"
      "Jnk\r\n"
      ":Orphan text\r\n"
      ".PLN: Planner data\r\n"
      "LGX: Log: plain text\r\n");
  MapDrive('C', "/");
  const std::pair<const char*, const char*> cases[] = {
      {".QZX", "Quarterly zone export"}, {".qzx", "Quarterly zone export"}, {".WRK", "(No name)"},
      {".JNK", "Jnk"},                   {".PLN", "(Unknown)"},             {".LGX", "Log: plain text"},
      {".ABC", "(Unknown)"},             {"", "(Unknown)"},                 {".", "(Unknown)"},
  };
  for (auto [extension, definition] : cases) EXPECT_EQ(ExtensionDefinition(extension), definition) << extension;
}

TEST_F(ExtensionTest, FailuresInTheirOrder) {
  MapDrive('C', "/");
  UnsetEnvironmentValue("TAV");
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Environment variable (TAV) not found)");
  SetEnvironmentValue("TAV", "");
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Environment variable (TAV) not found)");
  SetEnvironmentValue("TAV", Root + "/tav");  // no trailing separator: the names run together
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Information file \"" + Dos(Root) + "\\tavextfile.inf\" not found)");
  SetEnvironmentValue("TAV", Root + "/tav/");
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Information file \"" + Dos(Root) + "\\tav\\extfile.inf\" not found)");
  // A directory, and then a FIFO, gets past the existence test but not the open, so the message
  // changes from "not found" to "Cannot open".
  MakeDirectory(Host("tav/extfile.inf"));
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Cannot open " + Dos(Root) + "\\tav\\extfile.inf)");
  RemoveEntry(Host("tav/extfile.inf"));
  MakeFifo(Host("tav/extfile.inf"));
  EXPECT_EQ(ExtensionDefinition(".TXT"), "(Cannot open " + Dos(Root) + "\\tav\\extfile.inf)");
}

TEST_F(ExtensionTest, AnUnreadableFileCannotBeOpened) {
  Information("TXT: text\r\n");
  // Mode 0200 leaves no read permission. The lookup runs as an ordinary user because root could
  // read the file regardless.
  SetMode(Host("tav/extfile.inf"), 0200);
  EXPECT_TRUE(AsOrdinaryUser([this] {
    MapDrive('C', "/");
    const std::string wanted = "(Cannot open " + Dos(Root) + "\\tav\\extfile.inf)";
    return ExtensionDefinition(".TXT") == wanted;
  }));
}

TEST_F(ExtensionTest, LineRulesOfTheFile) {
  MapDrive('C', "/");
  struct Case {
    std::string Content, Extension, Definition;
  };
  // In the 250-letter case the key, its colon and four of the v's fill the limit of 255; the six
  // left over must not hide the next line. The binary case gives its length of 10 because its zero
  // bytes would otherwise end the string early.
  const Case cases[] = {
      {"ABC: one\nXYZ: two\n", ".XYZ", "two"},                     // LF alone ends a line too
      {"ABC: one\nXYZ: two\n", ".ABC", "one"},
      {"ABC: one\r\n\x1aXYZ: two\r\n", ".XYZ", "(Unknown)"},      // nothing after Ctrl-Z
      {"XYZ: last line", ".XYZ", "last line"},                     // no final line end
      {"  \t# XYZ: comment\r\n\t XYZ : indented \r\n", ".XYZ", "indented"},
      {std::string(250, 'k') + ":" + std::string(10, 'v') + "\r\nK: k\r\n", ".K", "k"},
      {"XYZ" + std::string(297, ' ') + ": past 255\r\n", ".XYZ", "XYZ"},   // the colon is not seen
      {"TXT: Caf\xc3\xa9 \xe2\x80\x94 texte\r\n", ".TXT", "Caf\x82 ? texte"},
      {"TXT: " + std::string(80, 'd') + "\r\n", ".TXT", std::string(66, 'd')},  // cut to 67, then trimmed
      {"TXT:" + std::string(67, ' ') + "x\r\n", ".TXT", "(No name)"},  // nothing but blanks up to the cut
      {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\r\nTXT: after binary\r\n", ".TXT", "after binary"},
  };
  for (const Case& c : cases) {
    Information(c.Content);
    EXPECT_EQ(ExtensionDefinition(c.Extension), c.Definition) << c.Content.substr(0, 40);
  }
}

TEST_F(ExtensionTest, EveryLineEndGivesTheSameDefinitions) {
  MapDrive('C', "/");
  // The same entries with CR LF, LF alone, CR alone, and a mixture whose last line has no end.
  const char* files[] = {
      "# comment\r\nTXT: Plain text\r\nMD : Markdown\r\nmd: second\r\n",
      "# comment\nTXT: Plain text\nMD : Markdown\nmd: second\n",
      "# comment\rTXT: Plain text\rMD : Markdown\rmd: second\r",
      "# comment\nTXT: Plain text\r\nMD : Markdown\rmd: second",
  };
  const std::pair<const char*, const char*> cases[] = {
      {".TXT", "Plain text"}, {".MD", "Markdown"}, {".COM", "(Unknown)"}};
  for (const char* content : files) {
    Information(content);
    for (auto [extension, definition] : cases) EXPECT_EQ(ExtensionDefinition(extension), definition) << content;
  }
}

}  // namespace
