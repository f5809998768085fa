#include "platform/host/posix/lookup_helper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace host {

namespace {

// The helper's side. It runs in a child forked from a process with threads,
// so it calls nothing but the kernel: no allocation, no lock, no stdio.

void Tell(int socket, const Reply& reply) { send(socket, &reply, sizeof reply, MSG_NOSIGNAL); }

// The helper follows a way from where the program stopped: it tells tav
// before each lookup which mount it is put to, so that where no answer comes
// that mount is the one given up, and a mount given up before is not asked
// again, so that links into one that stopped answering cost the bound once.
// At each mount it moves its base there, so that the lookups it makes are all
// put to the mount it told of.
struct HelperWatch {
  int Socket = -1;
  const uint64_t* GivenUp = nullptr;
  size_t GivenUpCount = 0;
  uint64_t Told = 0;
};

bool TellBeforeLookup(void* context, LinkWay& way) {
  HelperWatch& watch = *static_cast<HelperWatch*>(context);
  if (way.Mount != 0 && std::find(watch.GivenUp, watch.GivenUp + watch.GivenUpCount, way.Mount) !=
                            watch.GivenUp + watch.GivenUpCount)
    return false;
  if (way.Mount != watch.Told) {
    if (!RebaseWay(way)) return false;
    Reply asking;
    asking.Kind = Note::Asking;
    asking.Mount = watch.Told = way.Mount;
    Tell(watch.Socket, asking);
  }
  return true;
}

// The place handed along is the way's own: it is closed as soon as the way
// moves on to another mount, so that a helper held further on keeps nothing
// of the mount it started on.
void AnswerLinkTarget(int socket, int place, const Request& request, const uint64_t* givenUp, size_t givenUpCount,
                      LinkWay& followed) {
  Reply answer;
  HelperWatch watch{socket, givenUp, givenUpCount, 0};
  const bool started = place >= 0 && StartWay(followed, place, request.Text, request.Links);
  followed.OwnsBase = place >= 0;
  answer.Values[0] = started && FollowWay(followed, true, TellBeforeLookup, &watch) == WayEnd::Directory;
  EndWay(followed);
  Tell(socket, answer);
}

// An entry's facts asked as the program asks them: its stat with the
// attributes the kernel holds (the lookup is the question to the server),
// then its stored attributes by the names the host reads, through /proc,
// where the helper sits.
bool TryEntry(int dir, const char* name) {
  struct statx st {};
  if (statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &st) != 0)
    return true;  // no such entry: the program's own stat says so at once
  char path[PATH_MAX + 32];
  if (snprintf(path, sizeof path, "self/fd/%d/%s", dir, name) >= int(sizeof path)) return true;
  char value[256];
  for (const char* attribute : {"user.DOSATTRIB", "system.ntfs_attrib"}) lgetxattr(path, attribute, value, sizeof value);
  return true;
}

// A trial of what the program is about to do itself in a directory of a file
// system that may stop answering: open the directory `name` of it (itself
// where that is "") and list it, through a descriptor of its own so that the
// program's reading position stays; or open the file `name` and read its
// start.
void AnswerTrial(int socket, Question kind, int dir, const char* name) {
  Reply answer;
  if (kind == Question::Entry) {
    answer.Values[0] = dir >= 0 && TryEntry(dir, name);
    Tell(socket, answer);
    return;
  }
  const int fd = dir < 0 ? -1
                 : kind == Question::Listing
                     ? openat(dir, *name ? name : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK)
                     : openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  char buffer[4096];
  for (size_t read = 0; fd >= 0 && read < 64 * 1024;) {
    const ssize_t n = kind == Question::Listing ? syscall(SYS_getdents64, fd, buffer, sizeof buffer)
                                                : ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (kind == Question::Reading) read += size_t(n);
  }
  // The program then tells what the directory is, fresh from its server.
  struct statx st {};
  answer.Values[0] = fd >= 0 && (kind != Question::Listing ||
                                 statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MTIME | STATX_MNT_ID,
                                       &st) == 0);
  if (fd >= 0) close(fd);
  Tell(socket, answer);
}

void AnswerFigures(int socket, const char* root) {
  Reply answer;
  const int fd = open(root, O_PATH | O_CLOEXEC);
  struct statfs fs {};
  struct statx st {};
  if (fd < 0 || fstatfs(fd, &fs) != 0 || statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) {
    answer.Error = errno ? errno : EIO;
  } else {
    answer.Values[0] = uint64_t(fs.f_blocks);
    answer.Values[1] = uint64_t(fs.f_bavail);
    answer.Values[2] = uint64_t(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    answer.Values[3] = uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor));
  }
  if (fd >= 0) close(fd);
  Tell(socket, answer);
}

void AnswerLabel(int socket, const char* root) {
  Reply answer;
  const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    answer.Error = errno;
  } else {
    answer.Values[0] = ioctl(fd, FS_IOC_GETFSLABEL, answer.Label) == 0;
    answer.Label[FSLABEL_MAX] = 0;
    close(fd);
  }
  Tell(socket, answer);
}

void AnswerPointType(int socket, const char* point) {
  Reply answer;
  struct statx st {};
  answer.Values[0] =
      statx(AT_FDCWD, point, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 ||
      S_ISDIR(st.stx_mode);
  Tell(socket, answer);
}

void CloseAllBut(int keep) {
  const bool ranged = (keep == 0 || syscall(SYS_close_range, 0u, unsigned(keep) - 1, 0u) == 0) &&
                      syscall(SYS_close_range, unsigned(keep) + 1, ~0u, 0u) == 0;
  if (ranged) return;
  struct rlimit limit {};
  const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? int(limit.rlim_cur) : 65536;
  for (int fd = 0; fd < top; ++fd)
    if (fd != keep) close(fd);
}

// What the helper does: it holds no descriptor but its socket and, while it
// answers, the place it was handed (nothing of tav's, such as standard output
// or a directory of the walk, is kept open by a helper left behind), sits in
// the kernel's /proc rather than in a directory of any drive, and takes no
// signal but SIGKILL (a Ctrl-C meant for tav runs none of tav's handlers
// here). When tav's end of the socket closes it ends as a helper given up
// does, by SIGKILL: nothing runs at the end of its copy of tav's memory, where
// what tav's other threads held looks lost to a leak checker.
}  // namespace

[[noreturn]] void ServeLookups(int socket, const uint64_t* givenUp, size_t givenUpCount, LinkWay& way) {
  CloseAllBut(socket);
  if (chdir("/proc") != 0 && chdir("/") != 0) {
    // Where it is stays as it was: nothing else to move to.
  }
  for (;;) {
    Request request;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    struct iovec io = {&request, sizeof request};
    struct msghdr message {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      kill(getpid(), SIGKILL);
      _exit(0);
    }
    int fd = -1;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) memcpy(&fd, CMSG_DATA(c), sizeof fd);
    request.Text[sizeof request.Text - 1] = 0;
    switch (request.Kind) {
      case Question::LinkTarget:
        AnswerLinkTarget(socket, fd, request, givenUp, givenUpCount, way);
        fd = -1;
        break;
      case Question::Figures:
        AnswerFigures(socket, request.Text);
        break;
      case Question::Label:
        AnswerLabel(socket, request.Text);
        break;
      case Question::PointType:
        AnswerPointType(socket, request.Text);
        break;
      case Question::Listing:
      case Question::Entry:
      case Question::Reading:
        AnswerTrial(socket, request.Kind, fd, request.Text);
        break;
    }
    if (fd >= 0) close(fd);
  }
}

}  // namespace host
