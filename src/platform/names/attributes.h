// The attribute bits of a directory entry in the DOS view.
#pragma once

#include <cstdint>

constexpr uint8_t ReadOnlyBit = 0x01;
constexpr uint8_t HiddenBit = 0x02;
constexpr uint8_t SystemBit = 0x04;
constexpr uint8_t VolumeLabelBit = 0x08;
constexpr uint8_t DirectoryBit = 0x10;
constexpr uint8_t ArchiveBit = 0x20;
constexpr uint8_t LinkBit = 0x40;  // a symbolic link or a mount point
constexpr uint8_t AnyFile = 0x3F;
