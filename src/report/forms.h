// The forms in which the report writes its values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

// Full form: "N bytes", a Kb or Kb-and-Mb figure, "." and the line end.
// Brief form: "K Kb or M Mb", no line end.
void WriteSize(int64_t size, bool brief);
// The share of `part` in `whole` as a percentage with three decimals;
// "0.000" when `part` is 0, else "(n/a)" when `whole` is 0.
void WritePercent(int64_t part, int64_t whole);
// One word for an attribute byte.
std::string AttributeWord(uint8_t attribute);
// "Month, Day, Year; Hour:Min:Sec" without zero filling.
void WriteDateTime(const DateTime& value);
