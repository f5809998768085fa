// DOS names for host names: 8.3 names as stored, and FAT-style aliases.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names/name_store.h"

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

// An entry of a directory as its listing keeps it: where its host name is in
// the directory's name store, and its DOS name, NUL-padded (every DOS name
// fits in 12 characters).
struct NamedEntry {
  uint32_t NameOffset = 0;
  char DosText[12] = {};
  std::string_view DosName() const {
    // The first NUL, found a word at a time: this is read for every entry a
    // walk delivers.
    uint64_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, DosText, 8);
    std::memcpy(&high, DosText + 8, 4);
    const uint64_t lowZeros = (low - 0x0101010101010101ull) & ~low & 0x8080808080808080ull;
    if (lowZeros) return {DosText, size_t(std::countr_zero(lowZeros) / 8)};
    const uint32_t highZeros = (high - 0x01010101u) & ~high & 0x80808080u;
    return {DosText, highZeros ? 8 + size_t(std::countr_zero(highZeros) / 8) : sizeof DosText};
  }
};

// Names the entries of directories, keeping its scratch room from one
// directory to the next (but not after a very large one).
class DosNamer {
 public:
  DosNamer();
  ~DosNamer();
  // Gives DOS names to the entries of one directory, sorted in bytewise order
  // of their host names in `names`: every name unique. False when they cannot
  // all be named, which takes millions of aliases of one extension.
  // `checkBreak`, when given, is called now and then.
  // `shortNames`, where given, holds for each entry the short name its
  // volume stores ("" for none): those are claimed first, where they are
  // valid 8.3 names that convert without loss and are not taken, and the
  // other entries' names and aliases avoid them.
  bool Name(std::span<NamedEntry> entries, const NameStore& names, void (*checkBreak)() = nullptr,
            std::span<const std::string_view> shortNames = {});

 private:
  friend size_t AliasesTried(const DosNamer& namer);
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

