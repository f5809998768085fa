// The DOS services the program is written against, over the host's files:
// command line, environment, paths, directory search, time stamps, drives and
// text files. Texts are CP437 bytes; host text is converted on the way in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names/attributes.h"

struct SearchState;

// One directory entry as a search delivers it. The state is the search's own
// continuation, so nested searches do not disturb each other.
struct SearchRecord {
  std::shared_ptr<SearchState> State;
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed DOS time: low word time, high word date
  int64_t Size = 0;
  std::string Name;  // 8.3, at most 12 characters
};

struct DateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// 0 when the last search delivered an entry, else a DOS error code (18 at the end).
extern int SearchStatus;

// Command line and environment.
// The arguments in their host forms, as the host hands them over: `argc` and
// `argv` are main's.
std::vector<std::string> HostArguments(int argc, char** argv);
// Each argument's DOS text, from its host form.
void SetCommandLine(const std::vector<std::string>& hostArguments);
void SetCommandLine(int argc, char** argv);
int ArgumentCount();
std::string ArgumentText(int n);
std::string EnvironmentValue(std::string_view name);
// The character that makes an argument a host path rather than DOS text, as
// the user is told of it; 0 where every argument is DOS text.
char HostPathMark();

// Paths.
std::string ExpandPath(std::string_view path);
void SplitPath(std::string_view path, std::string& directory, std::string& name, std::string& extension);

// Directory search.
void FindFirstEntry(std::string_view pattern, uint8_t mask, SearchRecord& record);
void FindNextEntry(SearchRecord& record);
// A walk follows: it lists directories whole ("*.*") and enters, depth first
// and in listing order, every entry whose attribute byte is exactly
// `enteredAttr`, so the directories it will list can be read ahead of it.
// 0 when the walk is over.
void ExpectWalk(uint8_t enteredAttr);
// The entry of a drive root ("C:\"), which a search never delivers: a
// directory with the root's own time. False when the path is no ready root.
bool ReadRootEntry(std::string_view path, SearchRecord& record);

void UnpackDosTime(uint32_t packed, DateTime& time);

// Drives, 1 = A. A drive that is not ready gives -1 bytes.
uint8_t CurrentDrive();
// False when the working directory has no path (it was removed): names are
// then looked up in it, but it is no directory of a drive.
bool CurrentDirectoryKnown();
int64_t DriveTotalBytes(uint8_t drive);
int64_t DriveFreeBytes(uint8_t drive);
struct DriveGeometry {
  uint64_t AvailableClusters = 0, TotalClusters = 0, SectorsPerCluster = 0, BytesPerSector = 0;
};
DriveGeometry ReadDriveGeometry(uint8_t drive);
// The ready drives, for the table the user may list: mount point and type as
// the host writes them, converted to CP437.
struct DriveSummary {
  char Letter = 0;
  std::string MountPoint, Type, Label;
  int64_t TotalBytes = -1;
};
std::vector<DriveSummary> ListDrives();

// Text files, read through a 4096-byte buffer.
struct TextFile {
  intptr_t Handle = -1;  // the host's, for reading
  unsigned char Buffer[4096];
  size_t Position = 0, Filled = 0;
  bool AtEnd = false;
};
bool OpenTextForReading(std::string_view path, TextFile& file);
// From `optional` true until it is called with false, the files looked up are
// ones the program can do without: on a file system that stops answering
// they are not found after a bound, rather than waited for.
void LookUpAsOptional(bool optional);
// Passes over blanks and line ends; true at the end of the file or a Ctrl-Z.
bool AtEndAfterBlanks(TextFile& file);
// The line from here to its line end (CR LF, CR or LF) or a Ctrl-Z, at most
// `limit` characters after the conversion from UTF-8; the rest of the line
// and its line end are skipped.
std::string ReadTextLine(TextFile& file, size_t limit);
void CloseText(TextFile& file);

