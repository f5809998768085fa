// The attributes that Windows and DOS programs store on the host, as the
// DOS view reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The value of a user.DOSATTRIB extended attribute: "0x" and 1 to 8
// hexadecimal digits, then a NUL or the end (Samba follows the NUL with a
// binary record, which is not read). False for anything else.
bool ParseDosAttribText(std::string_view value, uint32_t& attributes);

}  // namespace host
