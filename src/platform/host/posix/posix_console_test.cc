/*
 * Checks the exact bytes the console functions send to standard output. Each case draws in a
 * forked child whose output goes into a pipe; the parent collects the bytes and compares them with
 * the expected string. The child examines the console first and flushes last, as drawing only
 * gathers text until a flush.
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/console_io.h"
#include "platform/host/terminal_io.h"

namespace host {

namespace {

// What `draw` sends to standard output, run in a child whose standard output
// is a pipe (so that the host's state starts afresh each time).
template <typename Draw>
std::string SentBy(Draw draw) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    ExamineConsole();
    draw();
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be written a second time.
    _exit(FlushConsole() == 0 ? 0 : 1);
  }
  // While the parent holds a write end open, the read loop below never sees the end of the data.
  // Reading comes before waitpid because a child that filled the pipe would block and never exit.
  close(out[1]);
  std::string sent;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) sent.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) sent += "<child failed>";
  return sent;
}

// The cursor goes home here, yet the tracked position stays unknown, so the first cell still gets
// a move of its own.
constexpr char Take[] = "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";

TEST(PosixConsoleTest, CellsAreSentAsCursorMovesSgrAndUtf8Glyphs) {
  struct Case {
    const char* What;
    void (*Draw)();
    std::string Sent;
  };
  const Case cases[] = {
      {"colours in ANSI order, bright foregrounds as 90-97, blink ignored, 07h as the default colours, "
       "one move and one SGR for a run of cells",
       [] {
         TakeConsoleScreen(true);
         PutConsoleCell(1, 1, {'A', 0x30, false});
         PutConsoleCell(2, 1, {0xFE, 0x30, false});
         PutConsoleCell(3, 1, {' ', 0x07, false});
         PutConsoleCell(1, 2, {'b', 0x1F, false});
         // 8Eh without its blink bit is 0Eh: foreground 14 gives 90 + AnsiColour[6] = 93,
         // background 0 gives 40. The next cell, 0Eh, therefore needs no new SGR.
         PutConsoleCell(5, 2, {'c', 0x8E, false});
         PutConsoleCell(6, 2, {'d', 0x0E, false});
         PlaceConsoleCursor(1, 3);
       },
       std::string(Take) + "\x1b[1;1H\x1b[0;30;46mA\xE2\x96\xA0\x1b[0m \x1b[2;1H\x1b[0;97;44mb" +
           "\x1b[2;5H\x1b[0;93;40mcd\x1b[3;1H"},
      {"without colour: reverse video for the cells that stand out, else the default colours",
       [] {
         TakeConsoleScreen(false);
         PutConsoleCell(1, 1, {'A', 0x30, true});
         PutConsoleCell(2, 1, {'B', 0x70, true});
         PutConsoleCell(3, 1, {'c', 0x1F, false});
         PutConsoleCell(4, 1, {'d', 0x07, false});
       },
       std::string(Take) + "\x1b[1;1H\x1b[7mAB\x1b[0mcd"},
      {"control codes as their glyphs, 00h as a blank",
       [] {
         TakeConsoleScreen(true);
         PutConsoleCell(1, 1, {0x00, 0x07, false});
         PutConsoleCell(2, 1, {0x0A, 0x07, false});
         PutConsoleCell(3, 1, {0x1B, 0x07, false});
         PutConsoleCell(4, 1, {0x7F, 0x07, false});
       },
       std::string(Take) + "\x1b[1;1H\x1b[0m \xE2\x97\x99\xE2\x86\x90\xE2\x8C\x82"},
      {"a flush forgets where the cursor and the rendition are; a resize's clear",
       [] {
         TakeConsoleScreen(true);
         PutConsoleCell(1, 1, {'a', 0x1F, false});
         // Without this flush the second cell would follow with neither move nor SGR, although the
         // clear has reset the colours.
         FlushConsole();
         ClearConsoleScreen();
         PutConsoleCell(2, 1, {'b', 0x1F, false});
       },
       std::string(Take) + "\x1b[1;1H\x1b[0;97;44ma\x1b[0m\x1b[2J\x1b[1;2H\x1b[0;97;44mb"},
      {"the cursor hidden and shown", [] {
         ShowConsoleCursor(false);
         ShowConsoleCursor(true);
       },
       "\x1b[?25l\x1b[?25h"},
      {"text before the screen is taken: glyphs and plain line ends on a pipe", [] {
         // The length is given because the text would otherwise end at its 00h.
         PutConsoleText(std::string_view("a\xFE\r\n\0", 5));
         PutConsoleLineEnd();
       },
       "a\xE2\x96\xA0\xE2\x99\xAA\xE2\x97\x99 \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SentBy(c.Draw), c.Sent) << c.What;
}

TEST(PosixConsoleTest, APipeTakesNoScreen) {
  const std::string sent = SentBy([] {
    const ConsoleTraits traits = ExamineConsole();
    PutConsoleText(traits.TakesScreen || traits.TakesColour ? "screen" : "plain");
  });
  EXPECT_EQ(sent, "plain");
}

}  // namespace

}  // namespace host
