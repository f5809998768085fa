// WriteSize, WritePercent, AttributeWord and WriteDateTime.
#include "report/forms.h"

#include "platform/console/console.h"

namespace {

constexpr long double Kilobyte = 1024.0L;
constexpr long double Megabyte = 1048576.0L;

const char* const MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "Jule",    "August",   "September", "October", "November", "December"};

// Leaves out the final " Mb", because the full form follows it with a closing parenthesis.
void WriteKilobytesAndMegabytes(int64_t size) {
  WriteReal(size / Kilobyte, 3, 2);
  WriteText(" Kb or ");
  WriteReal(size / Megabyte, 3, 2);
}

}  // namespace

void WriteSize(int64_t size, bool brief) {
  if (brief) {
    WriteKilobytesAndMegabytes(size);
    WriteText(" Mb");
    return;
  }
  WriteInteger(size);
  WriteText(" bytes");
  // Both limits are strict: 1024 and 1048576 are written in bytes only, 1025 adds "(1.00 Kb)" and
  // 1048577 adds both figures. Negative sizes get bytes only.
  if (size > 1024 && size < 1048576) {
    WriteText(" (");
    WriteReal(size / Kilobyte, 3, 2);
    WriteText(" Kb)");
  }
  if (size > 1048576) {
    WriteText(" (");
    WriteKilobytesAndMegabytes(size);
    WriteText(" Mb)");
  }
  WriteText(".");
  WriteLineEnd();
}

void WritePercent(int64_t part, int64_t whole) {
  // The formula has no value with a zero operand.
  if (part == 0) {
    WriteText("0.000");
    return;
  }
  if (whole == 0) {
    WriteText("(n/a)");
    return;
  }
  // Three divisions in this order: a value near a tie at the third decimal
  // rounds by the last bit the order leaves.
  long double q = static_cast<long double>(whole) / 100;
  // For 1000 of 4000: 4000 / 100 = 40, 40 / 1000 = 0.04, and 1 / 0.04 = 25, written "25.000".
  q = q / static_cast<long double>(part);
  const long double r = 1 / q;
  WriteReal(r, 1, 3);
}

// The first bit that matches decides, so the order of the tests matters: 0x07 gives "Read Only; "
// although hidden and system are set too. Other bits, such as 0x10, count as none.
std::string AttributeWord(uint8_t attribute) {
  if (attribute & ArchiveBit) return "Archive; ";
  if (attribute & ReadOnlyBit) return "Read Only; ";
  if (attribute & HiddenBit) return "Hidden; ";
  if (attribute & SystemBit) return "System; ";
  return "None.";
}

void WriteDateTime(const DateTime& value) {
  // Guards the array index; a month of 0 or 15 is written as "(Month 0)" or "(Month 15)". The
  // other fields are written unchecked, as they come.
  if (value.Month >= 1 && value.Month <= 12) {
    WriteText(MonthNames[value.Month - 1]);
  } else {
    WriteText("(Month ");
    WriteInteger(int64_t(value.Month));
    WriteText(")");
  }
  WriteText(", ");
  WriteInteger(int64_t(value.Day));
  WriteText(", ");
  WriteInteger(int64_t(value.Year));
  WriteText("; ");
  WriteInteger(int64_t(value.Hour));
  WriteText(":");
  WriteInteger(int64_t(value.Min));
  WriteText(":");
  WriteInteger(int64_t(value.Sec));
}
