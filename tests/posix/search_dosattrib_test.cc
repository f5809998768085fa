// The search over attributes stored in user.DOSATTRIB as Samba and Wine write
// them, with the extended attribute and the mode set by the POSIX calls themselves.
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "dos_fixture.h"
#include "platform/dos/dos.h"

namespace {

class UserDosAttribTest : public DosTreeTest {};

bool StoreDosAttrib(const std::string& path, std::string_view value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Samba and Wine keep DOS attributes in user.DOSATTRIB: a file takes 01h,
// 02h, 04h and 20h from it, a directory only 02h and 04h; a malformed value
// is no value; a dot name is hidden whatever is stored.
TEST_F(UserDosAttribTest, StoredAttributesComeFromUserDosAttrib) {
  WriteHostFile(Host("probe"), "");
  if (!StoreDosAttrib(Host("probe"), "0x0")) GTEST_SKIP() << "this file system keeps no user extended attributes";
  struct Case {
    const char* Name;
    bool Directory;
    std::string Stored;  // "-" for none
    mode_t Mode;
    int Attr;
  };
  const Case cases[] = {
      {"r", false, "0x1", 0644, 0x01},        {"h", false, "0x2", 0644, 0x02},
      {"s", false, "0x4", 0644, 0x04},        {"a", false, "0x20", 0644, 0x20},
      {"hrs", false, "0x7", 0644, 0x07},      {"all", false, "0x27", 0644, 0x27},
      {"samba", false, std::string("0x21\0\x04\x00\x04\x00", 9), 0644, 0x21},  // a record cut short
      {"upper", false, "0X27", 0644, 0x00},   // the prefix is exactly 0x
      {"record", false, std::string("\0\0\x05\0\x05\0\0\0\x11\0\0\0\x27\0\0\0", 16), 0644, 0x27},
      {"dirbit", false, "0x10", 0644, 0x00},  // a stored 10h never makes a directory
      {"none", false, "-", 0644, 0x00},       {"locked", false, "-", 0444, 0x01},
      {"wine", false, "0x6", 0444, 0x07},     // Wine: read-only in the mode, hidden and system stored
      {"kept", false, "0x0", 0444, 0x01},     // the mode's read-only stands beside the store
      {"empty", false, "", 0644, 0x00},       {"bare", false, "0x", 0644, 0x00},
      {"zz", false, "0xZZ", 0644, 0x00},      {"nohex", false, "20", 0444, 0x01},
      {"nine", false, "0x123456789", 0644, 0x00},
      {"hdir", true, "0x12", 0755, 0x12},     {"sdir", true, "0x14", 0755, 0x14},
      {"ntfsdir", true, "0x30", 0755, 0x10},  {"folder", true, "0x11", 0755, 0x10},
      {"nodir", true, "0x0", 0755, 0x10},     // a missing 10h changes nothing either
      {"rodir", true, "-", 0555, 0x10},       // a directory is never read-only: read-only trees are walked
      {".dot", false, "0x0", 0644, 0x02},
  };
  for (const Case& c : cases) {
    if (c.Directory) {
      MakeDirectory(Host(c.Name));
    } else {
      WriteHostFile(Host(c.Name), "12");
    }
    if (c.Stored != "-") {
      ASSERT_TRUE(StoreDosAttrib(Host(c.Name), c.Stored)) << c.Name;
    }
    chmod(Host(c.Name).c_str(), c.Mode);
  }
  for (const Case& c : cases) {
    SearchRecord record;
    FindFirstEntry(c.Name[0] == '.' ? std::string("C:\\DOT~1") : std::string("C:\\") + c.Name, AnyFile, record);
    ASSERT_EQ(SearchStatus, 0) << c.Name;
    EXPECT_EQ(int(record.Attr), c.Attr) << c.Name;
  }
  for (const Case& c : cases) chmod(Host(c.Name).c_str(), 0755);
}

}  // namespace
