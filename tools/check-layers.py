#!/usr/bin/env python3
"""Checks the layering of the sources under src/:

  - only the host layer (src/platform/host/posix/) and the unit tests (*_test.cc,
    which build real trees) may include a POSIX header or call the POSIX API;
  - the modules (a header and its source: "report/frame" is frame.h and
    frame.cc) include one another without a cycle;
  - every file lies in one of the rooms of ROOMS, and a quoted include from
    one room into another follows an arrow of ARROWS;
  - a host implementation's header (src/platform/host/<host>/...) is included
    only from within that implementation's folder.

Comments and string literals are left out before names are matched, so prose
and messages never count; member calls (x.read(), p->close(), T::open()) are
not POSIX calls, a call of the global one (::open()) is.

  tools/check-layers.py [ROOT]     checks ROOT/src (ROOT: this repository)
  tools/check-layers.py --self-test

Prints one line per offender and exits with status 1 when there is any.
"""
import os
import re
import sys

SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc")
HOST_LAYER = "platform/host/posix/"

POSIX_HEADERS = {
    "unistd.h", "fcntl.h", "dirent.h", "termios.h", "poll.h", "pthread.h", "sched.h", "pwd.h",
    "grp.h", "glob.h", "libgen.h", "dlfcn.h", "signal.h", "fnmatch.h", "ftw.h", "spawn.h",
    "semaphore.h", "syslog.h", "utime.h", "mntent.h", "netdb.h", "wordexp.h", "langinfo.h",
}
POSIX_HEADER_DIRECTORIES = ("sys/", "linux/", "arpa/", "netinet/", "net/", "asm/")

POSIX_CALLS = {
    "open", "openat", "creat", "close", "read", "write", "pread", "pwrite", "readv", "writev",
    "lseek", "fsync", "ftruncate", "fstat", "fstatat", "stat", "lstat", "statx", "statvfs",
    "fstatvfs", "statfs", "fstatfs", "getdents64", "opendir", "fdopendir", "readdir", "rewinddir",
    "closedir", "dirfd", "readlink", "readlinkat", "access", "faccessat", "unlink", "unlinkat",
    "mkdir", "mkdirat", "rmdir", "ioctl", "tcgetattr", "tcsetattr", "isatty", "ttyname", "poll",
    "ppoll", "select", "pipe", "pipe2", "fork", "execv", "execvp", "execve", "waitpid",
    "sigaction", "sigprocmask", "sigemptyset", "sigfillset", "sigaddset", "sigdelset", "kill",
    "killpg", "_exit", "getpid", "getpgrp", "tcgetpgrp", "getcwd", "chdir", "fchdir",
    "realpath", "getrlimit", "setrlimit", "clock_gettime", "nanosleep", "usleep",
    "localtime_r", "gmtime_r", "tzset", "setenv", "unsetenv", "dup", "dup2", "dup3", "fcntl",
    "mmap", "munmap", "getxattr", "lgetxattr", "fgetxattr", "listxattr", "getuid", "geteuid",
    "getgid", "getegid", "getpwuid", "getgrgid", "sysconf", "pathconf",
}
# POSIX objects, named without a call.
POSIX_OBJECTS = {"environ"}

# The rooms of the sources, as folders under src/; a file is in the room of
# its longest folder here. The program above the platform first, then the
# platform from the top down.
PROGRAM = ("driver", "tally", "report", "drive", "extdef")
ROOMS = PROGRAM + (
    "platform/console",    # the screen, the keyboard and the terminal they are painted on
    "platform/dos",        # the DOS world: names, paths, listings, searches, drives, files
    "platform/readahead",  # the workers that list directories ahead of the walk
    "platform/codepage",   # code page 437, shared by the console and the DOS world
    "platform/host",       # the host interface: headers only, namespace host
    "platform/host/posix",  # the host implemented on POSIX
    "platform/host/fake",  # the host in memory, for tests
)
# Files outside the folder of their room.
ROOM_OF_FILE = {
    # The hooks the DOS services call into the console by, which the console registers.
    "platform/service_hooks.h": "platform/dos",
    "platform/service_hooks.cc": "platform/dos",
}
# A folder under platform/host/ is a host implementation; its headers are its own.
HOST_IMPLEMENTATION = re.compile(r"platform/host/[^/]+/")

# The arrows from room to room that a quoted include may follow: (from, to) and,
# for an arrow that only some includes may take, those includes, as
# "file -> header". An include within a room needs no arrow; no room includes
# one above it; codepage and the host interface include none of the others.
ALLOWED_ARROWS = [
    # The program: its parts on one another, as they stand ...
    ("driver", "report"), ("driver", "tally"),
    ("report", "driver"), ("report", "tally"), ("report", "drive"), ("report", "extdef"),
    ("drive", "driver"), ("extdef", "driver"),
    # ... and on the console and the DOS world, never on the host.
    *[(room, face) for room in PROGRAM for face in ("platform/console", "platform/dos")],
    ("platform/console", "platform/codepage"), ("platform/console", "platform/host"),
    # The console registers the DOS services' hooks.
    ("platform/console", "platform/dos", ["platform/console/console.cc -> platform/service_hooks.h"]),
    ("platform/dos", "platform/codepage"), ("platform/dos", "platform/host"),
    # The read-ahead lists DOS directories; the listing, and only the listing,
    # takes what it read.
    ("platform/dos", "platform/readahead", ["platform/dos/listing.cc -> platform/readahead/read_ahead.h"]),
    ("platform/readahead", "platform/dos"), ("platform/readahead", "platform/host"),
    ("platform/host/posix", "platform/host"),
    ("platform/host/fake", "platform/host"),
]
ARROWS = {(a[0], a[1]): frozenset(a[2]) if len(a) > 2 else None for a in ALLOWED_ARROWS}

KEYWORDS_BEFORE_AN_EXPRESSION = {"return", "case", "else", "do", "throw", "co_return", "co_await", "co_yield"}

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]*)[>"]', re.M)


def strip(text):
    """Returns (text without comments, text without comments and literals),
    both with the line breaks of TEXT in place."""
    kept, bare = [], []
    i, n = 0, len(text)

    def both(s):
        kept.append(s)
        bare.append(s)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = i
            while j < n and text[j] != "\n":
                j += 2 if text.startswith("\\\n", j) else 1
            both(" " + "\n" * text.count("\n", i, j))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            both(" " + "\n" * text.count("\n", i, j))
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A number, whose digit separators are not character literals.
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "_.'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            both(text[i:j])
            i = j
        elif c.isalpha() or c == "_":
            m = IDENTIFIER.match(text, i)
            word = m.group(0)
            j = m.end()
            if word in ("R", "u8R", "uR", "UR", "LR") and j < n and text[j] == '"':
                close = text.find("(", j)
                delimiter = text[j + 1:close] if close >= 0 else ""
                end = text.find(")" + delimiter + '"', close + 1) if close >= 0 else -1
                end = n if end < 0 else end + len(delimiter) + 2
                kept.append(text[i:end])
                bare.append('""' + "\n" * text.count("\n", i, end))
                i = end
            else:
                both(word)
                i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            kept.append(text[i:j])
            bare.append(c + c)
            i = j
        else:
            both(c)
            i += 1
    return "".join(kept), "".join(bare)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def is_posix_header(name):
    return name in POSIX_HEADERS or name.startswith(POSIX_HEADER_DIRECTORIES)


def names_a_posix_call(bare, start, end, word):
    """Whether WORD at bare[start:end] is a call of (or, for an object, a use
    of) the POSIX one rather than a member or another namespace's."""
    j = end
    while j < len(bare) and bare[j] in " \t\n":
        j += 1
    if word in POSIX_CALLS and not bare.startswith("(", j):
        return False
    k = start
    while k > 0 and bare[k - 1] in " \t\n":
        k -= 1
    if bare[k - 1:k] == "." or bare[max(k - 2, 0):k] == "->":
        return False
    if bare[max(k - 2, 0):k] == "::":
        k -= 2
        while k > 0 and bare[k - 1] in " \t\n":
            k -= 1
        name_end = k
        while k > 0 and (bare[k - 1].isalnum() or bare[k - 1] == "_"):
            k -= 1
        if k < name_end:  # after a name, a scope; after a keyword, the global scope
            return bare[k:name_end] in KEYWORDS_BEFORE_AN_EXPRESSION
        return k == 0 or bare[k - 1] != ">"
    return True


def posix_uses(path, text):
    """(line, message) for each POSIX header or call in the file at PATH
    (relative to src/)."""
    kept, bare = strip(text)
    found = []
    for m in INCLUDE.finditer(kept):
        if is_posix_header(m.group(2).strip()):
            found.append((line_of(kept, m.start()), "includes POSIX header <%s>" % m.group(2).strip()))
    for m in IDENTIFIER.finditer(bare):
        word = m.group(0)
        if (word in POSIX_CALLS or word in POSIX_OBJECTS) and names_a_posix_call(bare, m.start(), m.end(), word):
            what = "names POSIX object %s" if word in POSIX_OBJECTS else "calls POSIX %s()"
            found.append((line_of(bare, m.start()), what % word))
    return sorted(found)


def module_of(path):
    return os.path.splitext(path)[0]


def quoted_includes(files):
    """(file, line, name as written, file it names or None) of each quoted
    include among FILES ({path relative to src/: text})."""
    for path, text in sorted(files.items()):
        kept, _ = strip(text)
        for m in INCLUDE.finditer(kept):
            if m.group(1) != '"':
                continue
            name = m.group(2).strip()
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            target = name if name in files else beside if beside in files else None
            yield path, line_of(kept, m.start()), name, target


def include_graph(files):
    """{module: {module: (file, line)}} of the project includes among FILES
    ({path relative to src/: text})."""
    graph = {module_of(p): {} for p in files}
    for path, line, _, target in quoted_includes(files):
        if target is not None and module_of(target) != module_of(path):
            graph[module_of(path)].setdefault(module_of(target), (path, line))
    return graph


def room_of(path):
    if path in ROOM_OF_FILE:
        return ROOM_OF_FILE[path]
    rooms = [room for room in ROOMS if path.startswith(room + "/")]
    return max(rooms, key=len) if rooms else None


def include_offences(files):
    """The includes among FILES that reach into a host implementation from
    outside it or follow no arrow, and the files in no room."""
    problems = ["src/%s: in no room of the layering (ROOMS)" % path for path in sorted(files) if room_of(path) is None]
    for path, line, name, target in quoted_includes(files):
        where = "src/%s:%d: includes \"%s\"" % (path, line, name)
        named = target or os.path.normpath(name)
        implementation = HOST_IMPLEMENTATION.match(named)
        if implementation and not path.startswith(implementation.group(0)):
            problems.append("%s, a header of the host implementation in src/%s" % (where, implementation.group(0)))
            continue
        if target is None:
            continue
        here, there = room_of(path), room_of(target)
        if here is None or there is None or here == there:
            continue
        if (here, there) not in ARROWS:
            problems.append("%s: no arrow %s -> %s" % (where, here, there))
        elif ARROWS[here, there] is not None and "%s -> %s" % (path, target) not in ARROWS[here, there]:
            problems.append("%s: the arrow %s -> %s is only for %s" % (
                where, here, there, ", ".join(sorted(ARROWS[here, there]))))
    return problems


def cycles(graph, limit=100):
    """The simple cycles of GRAPH, each a list of modules from its first one
    (in name order) back to it, shortest first; at most LIMIT of them."""
    found = []

    def walk(start, path, on_path):
        for w in sorted(graph[path[-1]]):
            if len(found) >= limit:
                return
            if w == start:
                found.append(path + [start])
            elif w > start and w not in on_path:
                on_path.add(w)
                walk(start, path + [w], on_path)
                on_path.discard(w)

    for start in sorted(graph):
        walk(start, [start], {start})
    return sorted(found, key=lambda c: (len(c), c))


def check(files):
    """The offences, as printable lines, of FILES ({path relative to src/: text})."""
    problems = []
    for path, text in sorted(files.items()):
        if path.startswith(HOST_LAYER) or path.endswith("_test.cc"):
            continue
        for line, message in posix_uses(path, text):
            problems.append("src/%s:%d: %s outside src/%s" % (path, line, message, HOST_LAYER))
    problems += include_offences(files)
    graph = include_graph(files)
    for cycle in cycles(graph):
        steps = ["%s (src/%s:%d)" % (b, *graph[a][b]) for a, b in zip(cycle, cycle[1:])]
        problems.append("include cycle: %s -> %s" % (cycle[0], " -> ".join(steps)))
    return problems


def read_tree(src):
    files = {}
    for directory, _, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCE_EXTENSIONS):
                full = os.path.join(directory, name)
                with open(full, encoding="utf-8", errors="replace") as f:
                    files[os.path.relpath(full, src).replace(os.sep, "/")] = f.read()
    return files


def self_test():
    samples = {
        "report/a.cc": '#include "report/a.h"\n#include <csignal>\n#include <cstdlib>\n'
                       '#include <unistd.h>\n#include <sys/stat.h>\n'
                       "// we open( nothing here, nor /* close( */\n"
                       "/* read(\n   write( */ int f() {\n"
                       '  Log("stat(%s) failed", R"x(kill( ")x", \'"\');\n'
                       "  file.read(b); p->close(); Tree::write(x); Other<int>::open(y);\n"
                       "  reopen(z); Close(q); int stat_size = 1'000'000;\n"
                       "  return ::open(n) + dup (1) + ::\n  poll(x) + isatty(0);\n}\n",
        "report/a.h": "#pragma once\n#include <signal.h>\nextern char** environ;\n",
        "report/b_test.cc": "#include <unistd.h>\nint g() { return close(3); }\n",
        "platform/host/posix/host.cc": "#include <fcntl.h>\nint h() { return open(\"x\", 0); }\n",
        "report/c.h": '#include "driver/d.h"\n',
        "driver/d.h": "#pragma once\n",
        "driver/d.cc": '#include "driver/d.h"\n// #include "report/a.h"\n#include "driver/e.h"\n',
        "driver/e.h": '#include "report/c.h"\n#include "f.h"\n',
        "driver/f.h": '#include "driver/e.h"\n',
    }
    expected = [
        "src/report/a.cc:4: includes POSIX header <unistd.h> outside src/platform/host/posix/",
        "src/report/a.cc:5: includes POSIX header <sys/stat.h> outside src/platform/host/posix/",
        "src/report/a.cc:12: calls POSIX dup() outside src/platform/host/posix/",
        "src/report/a.cc:12: calls POSIX open() outside src/platform/host/posix/",
        "src/report/a.cc:13: calls POSIX isatty() outside src/platform/host/posix/",
        "src/report/a.cc:13: calls POSIX poll() outside src/platform/host/posix/",
        "src/report/a.h:2: includes POSIX header <signal.h> outside src/platform/host/posix/",
        "src/report/a.h:3: names POSIX object environ outside src/platform/host/posix/",
        "include cycle: driver/e -> driver/f (src/driver/e.h:2) -> driver/e (src/driver/f.h:1)",
        "include cycle: driver/d -> driver/e (src/driver/d.cc:3) -> report/c (src/driver/e.h:1)"
        " -> driver/d (src/report/c.h:1)",
    ]
    got = check(samples)
    if got != expected:
        print("check-layers self-test failed; found:", *got, "expected:", *expected, sep="\n  ")
        return 1
    clean = {"report/a.h": '#include "tally/t.h"\n', "report/a.cc": '#include "report/a.h"\n',
             "tally/t.h": "int Read(int);\n", "tally/t.cc": '#include "tally/t.h"\nint Read(int) { return 0; }\n'}
    if check(clean):
        print("check-layers self-test failed on a clean tree:", *check(clean), sep="\n  ")
        return 1
    # One include each: from FILE, of HEADER (beside FILE when it names no folder),
    # and the line it must give or None.
    includes = [
        ("tally/tally.cc", "platform/host/posix/entry_stat.h",
         'src/tally/tally.cc:1: includes "platform/host/posix/entry_stat.h", a header of the host '
         "implementation in src/platform/host/posix/"),
        ("platform/host/fake/fake_files.cc", "platform/host/posix/stored.h",
         'src/platform/host/fake/fake_files.cc:1: includes "platform/host/posix/stored.h", a header of '
         "the host implementation in src/platform/host/posix/"),
        ("platform/codepage/cp437.cc", "driver/run_state.h",
         'src/platform/codepage/cp437.cc:1: includes "driver/run_state.h": no arrow platform/codepage -> driver'),
        ("report/report.cc", "platform/host/files.h",
         'src/report/report.cc:1: includes "platform/host/files.h": no arrow report -> platform/host'),
        ("platform/host/posix/posix_dirs.cc", "platform/dos/dos.h",
         'src/platform/host/posix/posix_dirs.cc:1: includes "platform/dos/dos.h": no arrow '
         "platform/host/posix -> platform/dos"),
        ("tally/tally.cc", "extdef/extension.h",
         'src/tally/tally.cc:1: includes "extdef/extension.h": no arrow tally -> extdef'),
        ("platform/dos/search.cc", "platform/readahead/read_ahead.h",
         'src/platform/dos/search.cc:1: includes "platform/readahead/read_ahead.h": the arrow platform/dos '
         "-> platform/readahead is only for platform/dos/listing.cc -> platform/readahead/read_ahead.h"),
        ("platform/widgets/menu.cc", "platform/dos/dos.h",
         "src/platform/widgets/menu.cc: in no room of the layering (ROOMS)"),
        ("platform/host/posix/posix_dirs.cc", "entry_stat.h", None),
        ("platform/host/posix/probe_test.cc", "platform/host/posix/probe.h", None),
        ("platform/dos/listing.cc", "platform/readahead/read_ahead.h", None),
        ("platform/console/console.cc", "platform/service_hooks.h", None),
        ("platform/service_hooks.cc", "platform/codepage/cp437.h", None),
        ("platform/readahead/read_ahead.cc", "platform/dos/process.h", None),
        ("extdef/extension.cc", "platform/console/console.h", None),
        ("report/frame.cc", "driver/cursor.h", None),
    ]
    for path, header, expected in includes:
        target = header if "/" in header else os.path.join(os.path.dirname(path), header)
        got = check({path: '#include "%s"\n' % header, target: ""})
        if got != ([expected] if expected else []):
            print("check-layers self-test failed on %s including %s; found:" % (path, header), *got,
                  "expected:", expected, sep="\n  ")
            return 1
    print("check-layers self-test passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print("check-layers: no directory %s" % src, file=sys.stderr)
        return 2
    problems = check(read_tree(src))
    for problem in problems:
        print(problem)
    if problems:
        print("check-layers: %d offence(s)" % len(problems), file=sys.stderr)
        return 1
    print("check-layers: the layers are clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
