// Reading the screen model, for the tests of both hosts.
#include <string>

#include "platform/console/screen.h"
#include "test_tree.h"

std::string ScreenRowText(int row) {
  std::string text;
  text.assign(reinterpret_cast<const char*>(Screen.Chars[row - 1]), ScreenColumns);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
