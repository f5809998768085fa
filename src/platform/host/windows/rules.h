// The Windows host's rules that need no Windows call: how the command line
// is split, what an attribute word and a reparse tag make of an entry, which
// names are devices, the drives' current directories in the environment
// block and a volume's figures. Kept apart from the calls so that they are
// tested on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/files.h"

namespace host::windows {

// The attribute word's bits (FILE_ATTRIBUTE_*) and the reparse tags this
// host tells apart.
inline constexpr uint32_t AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04, AttrDirectory = 0x10,
                          AttrArchive = 0x20, AttrDevice = 0x40, AttrNormal = 0x80, AttrReparsePoint = 0x400;
inline constexpr uint32_t TagMountPoint = 0xA0000003, TagSymlink = 0xA000000C;

// The arguments of a command line as GetCommandLineW gives it, the program's
// own name left out: blanks (space, tab) part them, double quotes group and
// are removed, and a backslash is a character like any other.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The DOS bits a stored attribute word means: 01h, 02h, 04h and 20h as they
// are; 08h, 10h, 40h (device) and 80h (normal) never.
uint8_t DosBitsOfWord(uint32_t word);

// What an entry is by its listing: its attribute word, its reparse tag (for
// an entry with AttrReparsePoint) and, for a junction, whether it leads to a
// volume's root (a folder where a volume is mounted).
struct EntryKind {
  EntryType Type = EntryType::Regular;
  bool LinkToDirectory = false;
  bool MountRoot = false;
};
EntryKind KindOf(uint32_t attributes, uint32_t reparseTag, bool volumeTarget);
// Whether a junction's target (its substitute name) names a volume rather
// than a folder: "\??\Volume{...}\".
bool IsVolumeTarget(std::u16string_view target);
// The path a link's target names, as the host writes paths: the NT prefix
// "\??\" taken off ("\??\UNC\server" becomes "\\server").
std::u16string LinkTargetPath(std::u16string_view substitute);

// Whether a name is one of the devices every directory has (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9), with any extension and trailing blanks or dots.
bool IsReservedDeviceName(std::u16string_view name);

// The short name an entry's listing gives to keep: "" where the volume
// stores none, or stores the long name itself.
std::u16string StoredShortName(std::u16string_view shortName, std::u16string_view longName);

// The current directory the environment block keeps for a drive in its
// "=X:=X:\PATH" entry, its entries given one by one; "" where it keeps none
// or one on another drive.
std::u16string DriveDirectoryIn(const std::vector<std::u16string>& block, char letter);
// Whether an entry of the environment block is a variable: "=X:=..." and the
// like are none.
bool IsVariable(std::u16string_view entry);

// A volume's figures from GetDiskFreeSpaceW (sectors per cluster, bytes per
// sector) and GetDiskFreeSpaceExW (total bytes, bytes free to the user): the
// bytes counted exactly, whatever the older call's 32-bit cluster counts.
Volume VolumeOfFigures(uint32_t sectorsPerCluster, uint32_t bytesPerSector, uint64_t totalBytes, uint64_t freeBytes);

// A FILETIME (100 ns since 1601) as seconds and nanoseconds since 1970.
int64_t SecondsOfFileTime(uint64_t fileTime);
int64_t NanosecondsOfFileTime(uint64_t fileTime);

}  // namespace host::windows
