#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/posix/terminal_state.h"
#include "platform/host/terminal_io.h"

namespace host {

namespace {

// Far deeper than any stack: the recursion ends by overflowing it.
volatile int Bottom = 1 << 30;

// The volatile buffer keeps every frame.
int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (depth == Bottom) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

TEST(PosixTerminalTest, AStackOverflowStillGivesTheScreenBack) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    InstallSignalHandlers(true);
    NoteScreenTaken(true);
    NoteCursorHidden(true);
    _exit(Overflow(0));
  }
  close(out[1]);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // ended by the fault's own signal
  EXPECT_EQ(written, "\x1b[0m\x1b[?7h\x1b[?25h");
}

}  // namespace

}  // namespace host
