// DOS names for host names: 8.3 names as stored, and FAT-style aliases.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// True for a valid 8.3 name as stored: 1-8 name characters, optionally a dot
// and 1-3 extension characters, each a capital letter, a digit, one of
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ or a byte 80h-FFh.
bool IsStoredDosName(std::string_view name);

// The 8.3 cut of a name: up to the first dot cut to 8, and the rest from that
// dot cut to the dot and 3 characters.
struct EightThree {
  std::string_view Name, Extension;  // the extension with its dot, or empty
};
EightThree CutToEightThree(std::string_view name);
std::string CutToDosName(std::string_view name);

// Names the entries of directories, keeping its scratch room from one
// directory to the next.
class DosNamer {
 public:
  DosNamer();
  ~DosNamer();
  // The DOS names of the entries of one directory, given their host names in
  // bytewise order: the same order, every name unique.
  void Name(const std::vector<std::string_view>& sortedHostNames, std::vector<std::string>& dosNames);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

// The same for one directory, with a namer of its own.
std::vector<std::string> DosNamesFor(const std::vector<std::string>& sortedHostNames);
