// Real trees in a temporary directory for the tests of the DOS view and the walk.
#pragma once

#include <cstdint>
#include <string>

// A fresh directory under TMPDIR (or /tmp); removed, whole, by RemoveTree.
std::string MakeTempDirectory();
void RemoveTree(const std::string& path);

void MakeDirectory(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& content);
void SetModifyTime(const std::string& path, int64_t seconds);
// The text of row `row` (1-25) of the screen model, trailing blanks removed.
std::string ScreenRowText(int row);
