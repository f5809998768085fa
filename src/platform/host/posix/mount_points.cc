#include "platform/host/posix/mount_points.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/posix/link_way.h"
#include "platform/host/posix/lookup_helper.h"
#include "platform/host/terminal_io.h"

namespace host {

namespace {

// How long a question to a mount the run does not use may take. A file system
// that answers at all answers a lookup or a statfs far sooner; one whose
// server or network is gone never does.
constexpr int AnswerWaitMs = 1500;

int64_t MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How often a wait on the program's behalf looks at the break: well within
// the half second in which a Ctrl-C must end the program.
constexpr int BreakLookMs = 50;
constexpr int QueueNapMs = 2;

// tav's side: the mounts the run uses, those that gave no answer, and the
// helper. The lists are held only for a look; the helper is held for a
// question, by one thread at a time, and every wait for it, in the queue or
// for its answer, gives up when a break is pending, so that the program's
// thread never waits behind it longer than a look at the break takes.
class MountAnswers {
 public:
  void NoteInUse(uint64_t id) {
    const std::lock_guard<std::mutex> hold(ListsLock);
    if (std::find(InUse.begin(), InUse.end(), id) == InUse.end()) InUse.push_back(id);
  }

  bool IsInUse(uint64_t id) {
    const std::lock_guard<std::mutex> hold(ListsLock);
    return IsUsed(id);
  }

  bool IsGivenUp(uint64_t id) {
    const std::lock_guard<std::mutex> hold(ListsLock);
    return WasGivenUp(id);
  }

  // Puts `request` (its first `length` bytes, with `fd` where it is not -1)
  // to the helper: true with `answer` where it came within the bound. Where
  // it did not, `asked` is given up, or, where that is 0, the mount the
  // helper last said it was asking.
  bool Ask(const Request& request, size_t length, int fd, uint64_t asked, Reply& answer) {
    // Tried rather than waited for, with short naps between: a timed lock
    // would do as well but for the thread checkers, which do not see it.
    while (!HelperLock.try_lock()) {
      if (BreakRequested()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(QueueNapMs));
    }
    const std::lock_guard<std::mutex> hold(HelperLock, std::adopt_lock);
    if (BreakRequested() || (asked != 0 && IsGivenUp(asked))) return false;
    if (Socket < 0 && !StartHelper()) return false;
    if (!Send(request, length, fd)) {
      AbandonHelper(false);
      return false;
    }
    const int64_t deadline = MonotonicMs() + AnswerWaitMs;
    uint64_t asking = asked;
    for (;;) {
      const int64_t left = deadline - MonotonicMs();
      struct pollfd ready = {Socket, POLLIN, 0};
      const int polled = left > 0 ? poll(&ready, 1, int(std::min<int64_t>(left, BreakLookMs))) : 0;
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0 && left > 0 && !BreakRequested()) continue;
      if (polled <= 0) {
        // A mount the run uses is waited on anyway: it is never given up.
        // Nor is one whose answer the break did not wait for.
        if (left <= 0 && asking != 0) GiveUp(asking);
        AbandonHelper(true);
        return false;
      }
      Reply reply;
      const ssize_t n = recv(Socket, &reply, sizeof reply, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n != ssize_t(sizeof reply)) {  // the helper ended
        AbandonHelper(false);
        return false;
      }
      if (reply.Kind == Note::Answer) {
        answer = reply;
        return true;
      }
      if (asked == 0) asking = reply.Mount;
    }
  }

  // Whether the mount `id`, or one it is mounted below, gave no answer.
  bool IsGivenUpWithAncestors(uint64_t id) {
    const std::lock_guard<std::mutex> hold(ListsLock);
    for (size_t steps = 0; id != 0 && steps < 4096; ++steps) {
      if (WasGivenUp(id)) return true;
      const MountIdentity* mount = IdentityOfMount(id);
      if (!mount || mount->Parent == id) break;
      id = mount->Parent;
    }
    return false;
  }

 private:
  bool IsUsed(uint64_t id) const { return std::find(InUse.begin(), InUse.end(), id) != InUse.end(); }
  bool WasGivenUp(uint64_t id) const { return std::find(GivenUp.begin(), GivenUp.end(), id) != GivenUp.end(); }

  void GiveUp(uint64_t id) {
    const std::lock_guard<std::mutex> hold(ListsLock);
    if (!IsUsed(id) && !WasGivenUp(id)) GivenUp.push_back(id);
  }

  // A helper that cannot be started for a limit on processes (EAGAIN) is not
  // tried again: each try would copy the whole process first.
  bool StartHelper() {
    if (Refused) return false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // What the helper uses is made here: a child of a process with threads
    // may not allocate.
    std::vector<uint64_t> givenUp;
    {
      const std::lock_guard<std::mutex> hold(ListsLock);
      givenUp = GivenUp;
    }
    if (!HelperWay) HelperWay = std::make_unique_for_overwrite<LinkWay>();
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) ServeLookups(pair[1], givenUp.data(), givenUp.size(), *HelperWay);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(pair[1]);
    if (pid < 0) {
      close(pair[0]);
      Refused = error == EAGAIN;
      return false;
    }
    Helper = pid;
    Socket = pair[0];
    return true;
  }

  bool Send(const Request& request, size_t length, int fd) {
    struct iovec io = {const_cast<Request*>(&request), length};
    struct msghdr message {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      struct cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
      if (sendmsg(Socket, &message, MSG_NOSIGNAL) >= 0) return true;
      if (errno != EINTR) return false;
    }
  }

  // Forgets the helper, killing it where it is held (it still has its end of
  // the socket open, so it has not ended and its process ID is its own). One
  // that waits on a file system ends only when that answers: it is reaped
  // then, if tav is still running, by a later look at those left behind.
  void AbandonHelper(bool held) {
    if (held) kill(Helper, SIGKILL);
    close(Socket);
    LeftBehind.push_back(Helper);
    std::erase_if(LeftBehind, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    Helper = -1;
    Socket = -1;
  }

  std::mutex ListsLock;
  std::vector<uint64_t> InUse, GivenUp;
  std::mutex HelperLock;
  pid_t Helper = -1;
  int Socket = -1;
  bool Refused = false;
  std::unique_ptr<LinkWay> HelperWay;
  std::vector<pid_t> LeftBehind;
};

MountAnswers Answers;

size_t RequestLength(const Request& request) { return offsetof(Request, Text) + strlen(request.Text) + 1; }

bool MakeRequest(Question kind, const std::string& text, Request& request) {
  if (text.size() >= sizeof request.Text) return false;
  request.Kind = kind;
  memcpy(request.Text, text.c_str(), text.size() + 1);
  return true;
}

// The mount at `root` where what is asked of it needs a bound, and whether
// it may be asked at all: not where it or one above it gave no answer.
bool MayAsk(const std::string& root, uint64_t& id) {
  const MountIdentity* mount = IdentityOfMountAt(root);
  id = mount ? mount->Id : 0;
  return !Answers.IsGivenUpWithAncestors(id);
}

}  // namespace

void NoteMountInUse(uint64_t id) {
  if (id != 0) Answers.NoteInUse(id);
}

bool MayWaitOn(const std::string& root) {
  const MountIdentity* mount = IdentityOfMountAt(root);
  return !mount || Answers.IsInUse(mount->Id);
}

namespace {

// A lookup is made here where it is put to a mount of the kernel's own, or
// to one the run uses and waits on anyway; it stops at one that may stop
// answering and at an automount point, whose mounting waits on a daemon.
bool MayLookUpHere(void* context, LinkWay& way) {
  if (!way.Automount && (!MayStopAnswering(way.Mount) || Answers.IsInUse(way.Mount))) return true;
  *static_cast<bool*>(context) = way.Mount != 0 && Answers.IsGivenUp(way.Mount);
  return false;
}

// The way from where it stopped goes to the helper, which is handed only
// that place: the root of the mount that may stop answering, or the
// directory that holds the automount point, whose mounting is then the
// helper's lookup. The place to hand, -1 where there is none; the text left
// is put in `request`.
int PlaceOfTheRest(LinkWay& way, Request& request) {
  size_t length = 0;
  if (way.Automount) {
    size_t at = way.Length;
    while (at > 0 && way.Reached[at - 1] != '/') --at;
    length = way.Length - at;
    if (length + 1 >= sizeof request.Text) return -1;
    memcpy(request.Text, way.Reached + at, length);
    request.Text[length++] = '/';
    way.Length = at == 0 ? 0 : at == 1 ? 1 : at - 1;
    way.Reached[way.Length] = 0;
  }
  const size_t rest = strlen(way.Rest + way.At);
  if (length + rest >= sizeof request.Text) return -1;
  memcpy(request.Text + length, way.Rest + way.At, rest + 1);
  return way.Length ? openat(way.Base, way.Reached, O_PATH | O_NOFOLLOW | O_CLOEXEC) : way.Base;
}

// Asks `kind` of the rest of the way: whether it leads to a directory, or
// whether that directory can be opened and listed.
bool AskTheRestOfTheWay(LinkWay& way, Question kind) {
  Request request;
  request.Kind = kind;
  request.Links = way.Links;
  const int place = PlaceOfTheRest(way, request);
  if (place < 0) return false;
  Reply answer;
  const bool yes = Answers.Ask(request, RequestLength(request), place, 0, answer) && answer.Values[0] != 0;
  if (place != way.Base) close(place);
  return yes;
}

}  // namespace

bool LinkLeadsToDirectory(int fd, const char* name) {
  // First on the directory's own mount, which the walk uses anyway, in one
  // call: no mount point is crossed (RESOLVE_NO_XDEV), so no other file
  // system is asked.
  // O_DIRECTORY is left out so that an automount point the link ends at is
  // not mounted, as a stat of the target would not.
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV;
  const int target = int(syscall(SYS_openat2, fd, name, &how, sizeof how));
  if (target >= 0) {
    struct statx st {};
    const bool directory = statx(target, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 &&
                           S_ISDIR(st.stx_mode);
    close(target);
    return directory;
  }
  // No such target, not a directory, a loop: what following the link would
  // say.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return false;
  // The way leaves the mount (EXDEV), or openat2 is refused (kernels before
  // 5.6, sandboxes) or found no descriptor free: it is followed here, holding
  // none, for as long as its lookups are put to mounts that answer.
  const auto way = std::make_unique_for_overwrite<LinkWay>();
  if (!StartWay(*way, fd, name)) return false;
  bool givenUp = false;
  const WayEnd end = FollowWay(*way, false, MayLookUpHere, &givenUp);
  const bool directory = end == WayEnd::Directory || (end == WayEnd::Stopped && !givenUp && AskTheRestOfTheWay(*way, Question::LinkTarget));
  EndWay(*way);
  return directory;
}

bool DirectoryAnswersInTime(int fd, uint64_t mount, const char* name, Trial trial) {
  if (fd < 0 || !MayStopAnswering(mount) || Answers.IsInUse(mount)) return true;
  if (mount != 0 && Answers.IsGivenUp(mount)) return false;
  Request request;
  Reply answer;
  if (!MakeRequest(trial == Trial::LookUp    ? Question::Entry
                   : trial == Trial::List    ? Question::Listing
                                             : Question::Reading,
                   name, request))
    return false;
  return Answers.Ask(request, RequestLength(request), fd, mount, answer) && answer.Values[0] != 0;
}

bool WayAnswersInTime(int base, const char* way) {
  const auto followed = std::make_unique_for_overwrite<LinkWay>();
  if (!StartWay(*followed, base, way)) return true;  // the open itself says what is wrong
  bool givenUp = false;
  const WayEnd end = FollowWay(*followed, false, MayLookUpHere, &givenUp);
  bool answers = end != WayEnd::Stopped || (!givenUp && AskTheRestOfTheWay(*followed, Question::Listing));
  // A directory reached on such a file system is opened and listed first by
  // the helper too: opening it is a question to its server.
  if (end == WayEnd::Directory && MayStopAnswering(followed->Mount) && !Answers.IsInUse(followed->Mount)) {
    const int place = followed->Length
                          ? openat(followed->Base, followed->Reached, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
    answers = place >= 0 && DirectoryAnswersInTime(place, followed->Mount, "", Trial::List);
    if (place >= 0) close(place);
  }
  EndWay(*followed);
  return answers;
}

bool AskRootFigures(const std::string& root, RootFigures& figures) {
  uint64_t id;
  Request request;
  Reply answer;
  if (!MayAsk(root, id) || !MakeRequest(Question::Figures, root, request) ||
      !Answers.Ask(request, RequestLength(request), -1, id, answer) || answer.Error != 0)
    return false;
  figures.Blocks = answer.Values[0];
  figures.AvailableBlocks = answer.Values[1];
  figures.FragmentBytes = answer.Values[2];
  figures.Device = answer.Values[3];
  return true;
}

bool AskRootLabel(const std::string& root, std::string& label, bool& known) {
  uint64_t id;
  Request request;
  Reply answer;
  known = false;
  if (!MayAsk(root, id) || !MakeRequest(Question::Label, root, request) ||
      !Answers.Ask(request, RequestLength(request), -1, id, answer))
    return false;
  known = answer.Error == 0 && answer.Values[0] != 0;
  if (known) label.assign(answer.Label, strnlen(answer.Label, FSLABEL_MAX));
  return true;
}

bool AskMountPointIsDirectory(const std::string& point, uint64_t parent, bool& directory) {
  Request request;
  Reply answer;
  if (Answers.IsGivenUpWithAncestors(parent) || !MakeRequest(Question::PointType, point, request) ||
      !Answers.Ask(request, RequestLength(request), -1, parent, answer))
    return false;
  directory = answer.Values[0] != 0;
  return true;
}

}  // namespace host
