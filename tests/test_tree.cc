// Temporary trees and screen-model reading for the unit tests.
#include "test_tree.h"

#include <cstdlib>
#include <fcntl.h>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console/screen.h"

std::string MakeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tavtest.XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void RemoveTree(const std::string& path) {
  // rm walks relative to its descriptors: trees deeper than PATH_MAX go too.
  const std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

void WriteHostFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("open " + path);
  if (write(fd, content.data(), content.size()) != ssize_t(content.size())) throw std::runtime_error("write");
  close(fd);
}

void SetModifyTime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string ScreenRowText(int row) {
  std::string text;
  text.assign(reinterpret_cast<const char*>(Screen.Chars[row - 1]), ScreenColumns);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
