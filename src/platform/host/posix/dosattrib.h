// The attributes that Windows and DOS programs store on the host, as the
// DOS view reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The value of a user.DOSATTRIB extended attribute as Samba, the kernel's SMB
// server, Wine and DOS emulators write it: the text "0x" and 1 to 8
// hexadecimal digits, ending at a NUL or at the end; and after that NUL (the
// text may be empty) Samba's binary record, NDR little-endian: padding to 2,
// a 16-bit version, the same number again as the level, padding to 4, then
// for version 1 the 32-bit attribute word, for version 2 a flags word and
// then the attribute word, for versions 3 to 5 a valid-flags word and then
// the attribute word, which counts only when valid-flags has 0x1. A valid
// record holds over the text; one cut short, of another version or without
// the valid bit leaves the text to speak. False when nothing is usable.
bool ParseDosAttrib(std::string_view value, uint32_t& attributes);

}  // namespace host
