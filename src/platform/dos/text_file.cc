// Text files under the DOS line rules: a CR ends a line and one LF after it
// belongs to it, a Ctrl-Z or the physical end ends the file. Host text files
// end their lines with LF alone, so a LF that follows no CR ends a line too.
#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/host/files.h"
#include "platform/dos/search.h"
#include "platform/program/world.h"

namespace {

constexpr unsigned char CarriageReturn = 0x0D;
constexpr unsigned char LineFeed = 0x0A;
constexpr unsigned char EndOfFile = 0x1A;

// The byte at the reading position, or -1 at the physical end.
int Peek(TextFile& file) {
  if (file.Position < file.Filled) return file.Buffer[file.Position];
  if (file.AtEnd) return -1;
  // A huge (or endless) file must not make Ctrl-C wait for its end.
  CheckBreakInService();
  int error = 0;
  host::File host{file.Handle};
  const int64_t n = host::ReadFile(host, file.Buffer, sizeof file.Buffer, error);
  if (n < 0) FailWithRuntimeError(100, "cannot read the information file", error);
  file.Position = 0;
  file.Filled = size_t(n);
  if (n == 0) {
    file.AtEnd = true;
    return -1;
  }
  return file.Buffer[0];
}

}  // namespace

void LookUpAsOptional(bool optional) { host::LookUpWithBound(optional); }

bool OpenTextForReading(std::string_view path, TextFile& file) {
  CloseText(file);
  host::File host;
  if (!OpenDosFile(path, host)) return false;
  file.Handle = host.Handle;
  file.Position = file.Filled = 0;
  file.AtEnd = false;
  // A UTF-8 byte order mark, which some editors write first, is no text.
  if (Peek(file) == 0xEF && file.Filled >= 3 && file.Buffer[1] == 0xBB && file.Buffer[2] == 0xBF) file.Position = 3;
  return true;
}

bool AtEndAfterBlanks(TextFile& file) {
  for (;;) {
    const int c = Peek(file);
    if (c < 0 || c == EndOfFile) return true;
    if (c > 32) return false;
    ++file.Position;
  }
}

std::string ReadTextLine(TextFile& file, size_t limit) {
  // Enough raw bytes for `limit` characters of UTF-8 from the BMP.
  const size_t rawLimit = limit * 3;
  std::string raw;
  bool cut = false;
  for (;;) {
    const int c = Peek(file);
    if (c < 0 || c == EndOfFile) break;
    ++file.Position;
    if (c == LineFeed) break;
    if (c == CarriageReturn) {
      if (Peek(file) == LineFeed) ++file.Position;
      break;
    }
    if (raw.size() < rawLimit) {
      raw += char(c);
    } else {
      cut = true;
    }
  }
  if (cut) {
    // Drop a character the raw limit cut in two.
    const size_t end = raw.size();
    size_t back = 0;
    while (back < 3 && end > back + 1 && (uint8_t(raw[end - 1 - back]) & 0xC0) == 0x80) ++back;
    const uint8_t lead = uint8_t(raw[end - 1 - back]);
    const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead >= 0xC0 && back + 1 < expected) raw.resize(end - 1 - back);
  }
  std::string line = IsValidUtf8(raw) ? HostToDos(raw, '?') : raw;
  if (line.size() > limit) line.resize(limit);
  return line;
}

void CloseText(TextFile& file) {
  host::File host{file.Handle};
  host::CloseFile(host);
  file.Handle = host.Handle;
}
