/*
 * Pins the exact text that the report's value writers leave on a silent console. Three of the
 * tests go through tables whose cases each clear the shared screen, write one value at its top
 * left and read row 1 back. The attribute test compares a returned string and needs no screen.
 */
#include "report/forms.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "test_tree.h"
#include "platform/console/console_testing.h"

namespace {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSilentConsole();
    ClearScreen();
  }
  // What the form wrote on row 1 (and where the cursor ended).
  std::string Written() const { return ScreenRowText(1); }
};

TEST_F(FormsTest, SizeForms) {
  struct Case {
    int64_t Size;
    const char *Full, *Brief;
  };
  // The bracketed figure appears only above a limit, not at it: 1024 has none, 1025 has Kb, and Mb
  // joins from 1048577. 1152 / 1024 = 1.125 shows the half rounding up to 1.13.
  const Case cases[] = {
      {0, "0 bytes.", "0.00 Kb or 0.00 Mb"},
      {1024, "1024 bytes.", "1.00 Kb or 0.00 Mb"},
      {1025, "1025 bytes (1.00 Kb).", "1.00 Kb or 0.00 Mb"},
      {1152, "1152 bytes (1.13 Kb).", "1.13 Kb or 0.00 Mb"},
      {1048575, "1048575 bytes (1024.00 Kb).", "1024.00 Kb or 1.00 Mb"},
      {1048576, "1048576 bytes.", "1024.00 Kb or 1.00 Mb"},
      {1048577, "1048577 bytes (1024.00 Kb or 1.00 Mb).", "1024.00 Kb or 1.00 Mb"},
      {-1, "-1 bytes.", "-0.00 Kb or -0.00 Mb"},
      {int64_t(5) << 30, "5368709120 bytes (5242880.00 Kb or 5120.00 Mb).", "5242880.00 Kb or 5120.00 Mb"},
      {int64_t(16) << 40, "17592186044416 bytes (17179869184.00 Kb or 16777216.00 Mb).",
       "17179869184.00 Kb or 16777216.00 Mb"},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, so without this call a case would write after the
    // previous one's text.
    SetUp();
    WriteSize(c.Size, false);
    EXPECT_EQ(Written(), c.Full);
    EXPECT_EQ(Screen.CursorRow, 2) << "the full form ends its line";
    SetUp();
    WriteSize(c.Size, true);
    EXPECT_EQ(Written(), c.Brief);
    EXPECT_EQ(Screen.CursorRow, 1);
  }
}

TEST_F(FormsTest, Percentages) {
  struct Case {
    int64_t Part, Whole;
    const char* Text;
  };
  // Halves round away from zero: 1/64 is 1.5625%, giving 1.563, and -1/64 gives -1.563. For 0/0
  // the zero part decides before the zero whole.
  const Case cases[] = {
      {1000, 4000, "25.000"}, {1, 3, "33.333"},     {7, 7, "100.000"},  {1, 64, "1.563"},
      {1, 40000, "0.003"},    {-1, 64, "-1.563"},   {5, -1, "-500.000"}, {0, 100, "0.000"},
      {0, 0, "0.000"},        {5, 0, "(n/a)"},      {int64_t(5) << 30, int64_t(16) << 40, "0.031"},
  };
  for (const Case& c : cases) {
    SetUp();
    WritePercent(c.Part, c.Whole);
    EXPECT_EQ(Written(), c.Text) << c.Part << "/" << c.Whole;
  }
}

TEST_F(FormsTest, AttributeWordIsOneWordInTheOrderOfTests) {
  // Values with several bits fix the precedence: 0x21 gives Archive over Read Only, 0x07 Read Only
  // over Hidden, 0x06 Hidden over System.
  const std::pair<uint8_t, const char*> cases[] = {
      {0x21, "Archive; "}, {0x06, "Hidden; "}, {0x07, "Read Only; "}, {0x04, "System; "}, {0x00, "None."},
      {0x08, "None."},     {0x10, "None."},    {0xD8, "None."},       {0x3F, "Archive; "}, {0x12, "Hidden; "},
  };
  for (auto [attr, word] : cases) EXPECT_EQ(AttributeWord(attr), word) << int(attr);
}

TEST_F(FormsTest, DatesHaveNoZeroFilling) {
  struct Case {
    DateTime Value;
    const char* Text;
  };
  // The last row holds the largest month, day and time that packed DOS fields can carry; months
  // outside 1 to 12 print as a number.
  const Case cases[] = {
      {{1997, 7, 4, 14, 30, 58}, "Jule, 4, 1997; 14:30:58"},
      {{1980, 1, 1, 0, 0, 0}, "January, 1, 1980; 0:0:0"},
      {{1998, 3, 14, 9, 9, 2}, "March, 14, 1998; 9:9:2"},
      {{2107, 12, 31, 23, 59, 58}, "December, 31, 2107; 23:59:58"},
      {{1980, 0, 0, 0, 0, 0}, "(Month 0), 0, 1980; 0:0:0"},
      {{2000, 15, 31, 31, 63, 62}, "(Month 15), 31, 2000; 31:63:62"},
  };
  for (const Case& c : cases) {
    SetUp();
    WriteDateTime(c.Value);
    EXPECT_EQ(Written(), c.Text);
  }
}

}  // namespace
