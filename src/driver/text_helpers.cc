// TrimBlanks, UpperCase and FileExists.
#include "driver/text_helpers.h"

#include "platform/dos/dos.h"

namespace {

// The cast keeps bytes from 80h up, negative where char is signed, from counting as blanks.
bool IsBlank(char c) { return uint8_t(c) <= 32; }

}  // namespace

std::string TrimBlanks(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  // A text of nothing but blanks is already empty here.
  size_t leading = 0;
  while (leading < text.size() && IsBlank(text[leading])) ++leading;
  text.erase(0, leading);
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 0x20);
  return text;
}

bool FileExists(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  // A search for *.TXT may find README.TXT, but that name does not equal the key, so wildcards
  // give false.
  const std::string key = name + extension;
  SearchRecord record;
  FindFirstEntry(path, AnyFile, record);
  if (SearchStatus != 0) return false;
  return record.Name == key;
}
