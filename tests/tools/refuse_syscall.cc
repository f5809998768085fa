// refuse_syscall NUMBER ERRNO COMMAND [ARGS...]: runs COMMAND with the system
// call NUMBER answered by -1 and ERRNO (a name such as EPERM or ENOSYS, or a
// number), as seccomp sandboxes answer calls they do not know.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int ErrnoOf(const char* text) {
  static const struct {
    const char* Name;
    int Value;
  } Names[] = {{"EPERM", EPERM}, {"EACCES", EACCES}, {"ENOSYS", ENOSYS}, {"EIO", EIO}, {"ENOMEM", ENOMEM}};
  for (const auto& n : Names)
    if (std::strcmp(n.Name, text) == 0) return n.Value;
  return std::atoi(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s NUMBER ERRNO COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const unsigned number = unsigned(std::strtoul(argv[1], nullptr, 10));
  const unsigned error = unsigned(ErrnoOf(argv[2])) & SECCOMP_RET_DATA;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("seccomp");
    return 77;
  }
  execvp(argv[3], argv + 3);
  std::perror(argv[3]);
  return 127;
}
