// Temporary trees on the POSIX host for the unit tests.
#include "test_tree.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

bool HostTreesAreReal() { return true; }

std::string MakeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tavtest.XXXXXX";
  // mkdtemp writes the name it chose over the six X's in the string's own buffer, so `templ` is
  // afterwards the path of the new directory.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void RemoveTree(const std::string& path) {
  // rm walks relative to its descriptors: trees deeper than PATH_MAX go too.
  const std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  // The status is that of rm alone, since the commands are joined by ";": a chmod that fails
  // doesn't stop the removal. The chmod comes first because an ordinary user can't empty
  // directories left at 0311 or 0555. The path stands in single quotes and must not contain one.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

void MakeDirectory(const std::string& path) {
  // The parent must exist, and a directory that is already there is a failure too.
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

void WriteHostFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("open " + path);
  // A short write counts as failure. The size is cast to the signed type so that write's -1 is
  // compared as -1.
  if (write(fd, content.data(), content.size()) != ssize_t(content.size())) throw std::runtime_error("write");
  close(fd);
}

void WriteSparseFile(const std::string& path, int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("open " + path);
  // Growing an empty file this way leaves a hole: it has the full size but takes hardly any disk
  // space. A size beyond what the file system allows throws.
  if (ftruncate(fd, off_t(size)) != 0) throw std::runtime_error("ftruncate " + path);
  close(fd);
}

void SetModifyTime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  // Sets access and modification time alike, and on a symbolic link the times of the link itself,
  // not of its target.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void MakeLink(const std::string& target, const std::string& path) {
  // The target is stored as text and not looked up, so a link to nothing can be made.
  if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

void MakeHardLink(const std::string& existing, const std::string& path) {
  if (link(existing.c_str(), path.c_str()) != 0) throw std::runtime_error("link " + path);
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

void MakeSocket(const std::string& path) {
  // The socket's file stays when the socket is closed.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The path and its closing zero must fit into sun_path, which is much shorter than PATH_MAX.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  if (!bound) throw std::runtime_error("bind " + path);
}

void MakeDirectoryChain(const std::string& base, int depth, const std::function<std::string(int)>& nameOf,
                        const std::string& fileName, const std::string& content) {
  // From descriptor to descriptor: no path is ever longer than one name.
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const std::string name = nameOf(level);
    if (mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat " + name);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The parent is closed as soon as its child is open, so two descriptors are enough for any
    // depth.
    close(fd);
    fd = next;
  }
  // Catches a base that didn't open as well as a level that didn't: each leaves -1 and ends the
  // loop.
  if (fd < 0) throw std::runtime_error("chain below " + base);
  const int file = openat(fd, fileName.c_str(), O_WRONLY | O_CREAT, 0644);
  const bool written = file >= 0 && write(file, content.data(), content.size()) == ssize_t(content.size());
  // Both descriptors are closed before the result is judged, so the throw leaves none open.
  if (file >= 0) close(file);
  close(fd);
  if (!written) throw std::runtime_error("write " + fileName);
}

void SetMode(const std::string& path, unsigned mode) { chmod(path.c_str(), mode_t(mode)); }

// Write and search without read: entries can be reached by name but not listed. Root lists it all
// the same, so tests ask PermissionsBindTheTests or look through AsOrdinaryUser.
void MakeUnlistable(const std::string& path) { SetMode(path, 0311); }

bool StoreDosAttributes(const std::string& path, uint32_t attributes) {
  char value[16];
  const int length = std::snprintf(value, sizeof value, "0x%x", unsigned(attributes));
  // Stores 21h as the four characters "0x21": `length` leaves out the closing zero. The result is
  // false where the file system keeps no user attributes.
  return setxattr(path.c_str(), "user.DOSATTRIB", value, size_t(length), 0) == 0;
}

void RemoveEntry(const std::string& path) {
  // unlink refuses a directory, and then rmdir takes it, but only if it is empty.
  if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0) throw std::runtime_error("remove " + path);
}

void RenameEntry(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) throw std::runtime_error("rename " + from);
}

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which is freed once it is copied.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) throw std::runtime_error("realpath " + path);
  std::string text = real;
  free(real);
  return text;
}

std::string WorkingDirectoryPath() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return "";
  std::string text = cwd;
  free(cwd);
  return text;
}

void ChangeWorkingDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) perror("chdir");
}

void SetEnvironmentValue(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironmentValue(const std::string& name) { unsetenv(name.c_str()); }

void UseUtcZone() {
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again at once.
  tzset();
}

namespace {

// Runs `body` in a child process prepared by `prepare`: what it returns is
// the child's exit status.
bool InChild(const std::function<bool()>& prepare, const std::function<bool()>& body) {
  // A changed user or a lowered hard limit can't be taken back by an ordinary process, so a child
  // takes it on and ends with it. Only the body's bool comes back: variables it sets, and test
  // failures it records, stay in the child.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!prepare()) _exit(2);
    // _exit and not exit: the child must not flush output buffers copied from the parent, or their
    // text would appear twice.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status and counts as false, as does a failed `prepare`
  // with its 2.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool AsOrdinaryUser(const std::function<bool()>& body) {
  // Root reads everything: the child looks as "nobody".
  return InChild([] { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }, body);
}

bool WithOpenFileLimit(unsigned limit, const std::function<bool()>& body) {
  return InChild(
      [limit] {
        // Soft and hard limit are the same, so the body can't raise it again. Descriptors
        // inherited from the test count too: a limit of 10 allows the numbers 0 to 9.
        const struct rlimit files = {limit, limit};
        return setrlimit(RLIMIT_NOFILE, &files) == 0;
      },
      body);
}

bool PermissionsBindTheTests() { return geteuid() != 0; }

bool WithThreadLimit(unsigned limit, const std::function<bool()>& body) {
  return InChild(
      [limit] {
        // The superuser is not held to a limit of processes.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        // Linux counts all processes and threads of the user here, not just those of this child.
        const struct rlimit threads = {limit, limit};
        return setrlimit(RLIMIT_NPROC, &threads) == 0;
      },
      body);
}

bool ReadHostVolume(const std::string& path, HostVolumeFigures& figures) {
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return false;
  // f_bavail leaves out the blocks reserved for root. Both counts are in units of f_frsize:
  // 1048576 blocks of 4096 bytes are 4 GiB.
  figures = {uint64_t(vfs.f_blocks), uint64_t(vfs.f_bavail), uint64_t(vfs.f_frsize)};
  return true;
}
