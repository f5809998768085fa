#!/usr/bin/env python3
"""Checks the layering of the sources under src/:

  - only the host layer (src/platform/host/posix/) and the unit tests (*_test.cc,
    which build real trees) may include a POSIX header or call the POSIX API;
  - only the Windows host (src/platform/host/windows/) may include a Win32
    header or call a Win32 function (the POSIX rule above keeps POSIX calls
    out of it);
  - the modules (a header and its source: "report/frame" is frame.h and
    frame.cc) include one another without a cycle;
  - every file lies in one of the rooms of ROOMS, and a quoted include from
    one room into another follows an arrow of ALLOWED_ARROWS;
  - a host implementation's header (src/platform/host/<host>/...) is included
    only from within that implementation's folder.

Comments and string literals are left out before names are matched, so prose
and messages never count; member calls (x.read(), p->close(), T::open()) are
not POSIX calls, a call of the global one (::open()) is.

With --objects it checks the object code of a CMake build instead: every
symbol that an object of the portable libraries (BUILD/CMakeFiles/tavportable.dir
and tavcodepage.dir) leaves undefined is in namespace host, defined by another portable object or
of the C and C++ runtime as far as it does not reach the OS (the table
RUNTIME). nm and c++filt (binutils) read the symbols. A portable object that
calls getenv(), syscall() or, through <thread>, pthread_self() fails.

  tools/check-layers.py [ROOT]     checks ROOT/src (ROOT: this repository)
  tools/check-layers.py --objects BUILD
  tools/check-layers.py --self-test

Prints one line per offender and exits with status 1 when there is any.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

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

# The Windows host, and the Win32 headers and calls that only it may name.
WINDOWS_LAYER = "platform/host/windows/"
WIN32_HEADERS = {
    "windows.h", "winbase.h", "winnt.h", "winternl.h", "winioctl.h", "wincon.h", "consoleapi.h",
    "fileapi.h", "handleapi.h", "processthreadsapi.h", "synchapi.h", "ntdef.h", "io.h", "direct.h",
    "shlobj.h", "shellapi.h", "winnls.h", "windef.h", "minwindef.h",
}
# Win32 calls (ReadFile is also the host interface's own name, so it is not here).
WIN32_CALLS = {
    "CreateFileW", "CreateFileA", "CloseHandle", "WriteFile", "GetFileType",
    "FindFirstFileExW", "FindFirstFileW", "FindNextFileW", "FindClose", "GetFileInformationByHandle",
    "GetFileInformationByHandleEx", "GetFileAttributesW", "GetDriveTypeW", "GetDiskFreeSpaceW",
    "GetDiskFreeSpaceExW", "GetVolumeInformationW", "GetLogicalDrives", "QueryDosDeviceW",
    "GetCommandLineW", "GetEnvironmentStringsW", "GetEnvironmentVariableW", "SetErrorMode",
    "GetCurrentDirectoryW", "GetFullPathNameW", "GetFinalPathNameByHandleW", "DeviceIoControl",
    "WriteConsoleW", "WriteConsoleOutputW", "ReadConsoleInputW", "GetConsoleMode", "SetConsoleMode",
    "GetStdHandle", "SetConsoleCtrlHandler", "GetConsoleScreenBufferInfo", "CreateThread",
    "WaitForSingleObject", "WaitOnAddress", "WakeByAddressAll", "QueryPerformanceCounter",
    "QueryThreadCycleTime", "GetThreadTimes", "GetLastError", "FormatMessageA", "FormatMessageW",
    "ExitProcess", "TerminateProcess", "MultiByteToWideChar", "WideCharToMultiByte",
    "SystemTimeToTzSpecificLocalTime", "FileTimeToSystemTime", "GetWindowsDirectoryW",
    "CompareStringOrdinal", "GetProcessAffinityMask",
}

# The rooms of the sources, as folders under src/; a file is in the room of
# its longest folder here. The subsystems above the platform first, then the
# platform from the top down. (platform/program is one room of the platform:
# the run's world of the services.)
ABOVE_PLATFORM = ("driver", "tally", "report", "drive", "extdef")
ROOMS = ABOVE_PLATFORM + (
    "platform/console",    # the screen, the keyboard and the terminal they are painted on
    "platform/dos",        # the DOS world: paths, listings, searches, drives, files
    "platform/readahead",  # the workers that list directories ahead of the walk
    "platform/names",      # a directory's entries: 8.3 names and aliases, attribute bytes
    "platform/program",    # the run's world of the services, its memory and its stack
    "platform/codepage",   # code page 437, shared by the console and the DOS world
    "platform/host",       # the host interface (headers, namespace host) and the rules hosts share
    "platform/host/posix",  # the host implemented on POSIX
    "platform/host/fake",  # the host in memory, for tests
    "platform/host/windows",  # the host implemented on Win32
)
# Files outside the folder of their room.
ROOM_OF_FILE = {}
# A folder under platform/host/ is a host implementation; its headers are its own.
HOST_IMPLEMENTATION = re.compile(r"platform/host/[^/]+/")

# The arrows from room to room that a quoted include may follow: (from, to) and,
# for an arrow that only some includes may take, those includes, as
# "file -> header". An include within a room needs no arrow; no room includes
# one above it; codepage and the host interface include none of the others
# (a host implementation may include the code page).
ALLOWED_ARROWS = [
    # The subsystems above the platform, on one another, as they stand ...
    ("driver", "report"), ("driver", "tally"),
    ("report", "driver"), ("report", "tally"), ("report", "drive"), ("report", "extdef"),
    ("drive", "driver"), ("extdef", "driver"),
    # ... and on the console and the DOS world, never on the host; the driver
    # starts the services with the console's calls.
    *[(room, face) for room in ABOVE_PLATFORM for face in ("platform/console", "platform/dos")],
    ("driver", "platform/program"), ("tally", "platform/program"),  # and the walk runs on the deep stack
    ("platform/console", "platform/codepage"), ("platform/console", "platform/host"),
    ("platform/dos", "platform/codepage"), ("platform/dos", "platform/host"),
    ("platform/dos", "platform/names"), ("platform/dos", "platform/program"),
    # The read-ahead lists and names directories as the listing would; the
    # listing, and only the listing, takes what it read.
    ("platform/dos", "platform/readahead", ["platform/dos/listing.h -> platform/readahead/read_ahead.h",
                                            "platform/dos/listing.cc -> platform/readahead/read_ahead.h"]),
    ("platform/readahead", "platform/names"), ("platform/readahead", "platform/program"),
    ("platform/readahead", "platform/host"),
    ("platform/names", "platform/codepage"), ("platform/names", "platform/host"),
    ("platform/program", "platform/host"),
    ("platform/host/posix", "platform/host"),
    ("platform/host/fake", "platform/host"),
    ("platform/host/windows", "platform/host"),
    # A host draws the console's CP437 text and cells as their glyphs.
    ("platform/host/posix", "platform/codepage"), ("platform/host/fake", "platform/codepage"),
    ("platform/host/windows", "platform/codepage"),
]
ARROWS = {(a[0], a[1]): frozenset(a[2]) if len(a) > 2 else None for a in ALLOWED_ARROWS}

# What the portable objects (of the library tavportable) may leave undefined
# besides the host interface (namespace host) and what another portable object
# defines: the C and C++ runtime, as far as it computes and does not reach the
# OS. Each entry is a regular expression matched against the whole symbol,
# demangled, and why it is allowed. A C name is first taken without glibc's
# decorations: __isoc99_ and __isoc23_ in front, the fortified __NAME_chk.
RUNTIME = [
    (r"__cxa_\w+|__gxx_personality_v0|_Unwind_\w+",
     "the C++ ABI: exceptions, guards of local statics, destructors at exit, pure virtuals"),
    (r"operator (new|delete)(\[\])?\(.*\)", "the global allocation functions"),
    (r"__dso_handle|_GLOBAL_OFFSET_TABLE_", "the linker's own"),
    (r"__stack_chk_fail", "the stack protector"),
    # strerror is left out: the text of an error is the host's (host::ErrorText).
    (r"mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|coll|chr|rchr|str|spn|cspn|pbrk|cpy|ncpy|cat|ncat)",
     "<cstring>"),
    (r"strto(l|ul|ll|ull|f|d|ld)|ato(i|l|ll|f)|l?l?abs|l?l?div|qsort|bsearch", "<cstdlib>, its computations"),
    (r"v?sn?printf|v?sscanf", "<cstdio>, into and out of memory"),
    (r"is(alnum|alpha|blank|cntrl|digit|graph|lower|print|punct|space|upper|xdigit)|to(lower|upper)"
     r"|__ctype_(b|tolower|toupper)_loc", "<cctype>"),
    (r"(sqrt|cbrt|hypot|pow|exp2?|expm1|log(2|10|1p|b)?|ilogb|a?(sin|cos|tan)h?|atan2|floor|ceil|trunc|l?l?round"
     r"|l?l?rint|nearbyint|fmod|remainder|remquo|modf|frexp|ldexp|scalbl?n|fabs|fdim|fmin|fmax|fma|copysign"
     r"|erfc?|[lt]gamma)[fl]?", "<cmath>"),
    (r"__errno_location", "errno, which glibc keeps a thread"),
    (r"__assert_fail", "assert() in a build without NDEBUG"),
    # What libstdc++'s inline code needs of the thread library: locking and
    # waiting, never naming a thread or starting one.
    (r"pthread_mutex_(lock|trylock|timedlock|clocklock|unlock)", "std::mutex, std::timed_mutex"),
    (r"pthread_once", "std::call_once"),
    (r"pthread_cond_(timedwait|clockwait)", "std::condition_variable's waits with a deadline"),
    (r"pthread_rwlock_\w+", "std::shared_mutex"),
    (r"__libc_single_threaded", "std::shared_ptr's counts, not atomic while one thread runs"),
    (r"__pthread_key_create", "glibc before 2.34: whether the thread library is there (a weak reference)"),
    (r"__(asan|ubsan|tsan|lsan)_\w+", "the sanitizers' instrumentation"),
    (r"__sanitizer_cov_\w+|__sancov_\w+|__(start|stop)___sancov_\w+", "the fuzzer's coverage counters"),
]
# Namespaces of the C++ runtime, allowed but for RUNTIME_REACHING_THE_OS.
RUNTIME_NAMESPACES = {
    "std": "the C++ standard library",
    "__gnu_cxx": "libstdc++'s extensions and internals",
    "__cxxabiv1": "the C++ ABI's type information",
}
# What of the C++ runtime reaches the OS: the host's to do. Searched for in the
# demangled symbol.
RUNTIME_REACHING_THE_OS = [
    (r"(?<![\w:])std::(this_)?thread::", "threads are the host's (host/threads.h)"),
    (r"(?<![\w:])std::chrono::(_V2::)?\w+_clock::now\(", "the clock is the host's (host::MonotonicNs)"),
    (r"(?<![\w:])std::(filesystem::|basic_filebuf<|basic_[io]?fstream<)", "files are the host's (host/files.h)"),
    (r"(?<![\w:])std::(w?(cin|cout|cerr|clog)\b|ios_base::Init::)", "the standard streams are the host's "
     "(host::WriteOutput)"),
    (r"(?<![\w:])std::random_device::", "the system's randomness"),
]
# The ABI's special names before the entity they belong to: vtable, VTT,
# typeinfo and its name, thread-local wrappers, guard variables and reference
# temporaries, thunks.
SPECIAL_NAME = re.compile(r"T[VTISHW]|G[VR]|Thn?\d+_|Tvn?\d+_n?\d+_")
STANDARD_ABBREVIATIONS = ("St", "Sa", "Sb", "Ss", "Si", "So", "Sd")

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


def win32_uses(path, text):
    """(line, message) for each Win32 header or call in the file at PATH."""
    kept, bare = strip(text)
    found = []
    for m in INCLUDE.finditer(kept):
        if m.group(2).strip().lower() in WIN32_HEADERS:
            found.append((line_of(kept, m.start()), "includes Win32 header <%s>" % m.group(2).strip()))
    for m in IDENTIFIER.finditer(bare):
        word = m.group(0)
        if word in WIN32_CALLS and names_a_posix_call(bare, m.start(), m.end(), "open"):
            found.append((line_of(bare, m.start()), "calls Win32 %s()" % word))
    return sorted(found)


def check(files):
    """The offences, as printable lines, of FILES ({path relative to src/: text})."""
    problems = []
    for path, text in sorted(files.items()):
        if not path.startswith(WINDOWS_LAYER):
            for line, message in win32_uses(path, text):
                problems.append("src/%s:%d: %s outside src/%s" % (path, line, message, WINDOWS_LAYER))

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


def namespace_of(mangled):
    """The outermost namespace (or class) of the entity a mangled C++ symbol
    names, "" for the global namespace, None for a C name."""
    if not mangled.startswith("_Z"):
        return None
    s = mangled[2:]
    special = SPECIAL_NAME.match(s)
    if special:
        s = s[special.end():]
    if s.startswith(STANDARD_ABBREVIATIONS):
        return "std"
    if not s.startswith("N"):
        return ""
    s = re.sub(r"^N[rVK]*[RO]?", "", s)
    if s.startswith(STANDARD_ABBREVIATIONS):
        return "std"
    length = re.match(r"\d+", s)
    return s[length.end():length.end() + int(length.group(0))] if length else ""


def runtime_name(name):
    """NAME without glibc's decorations of a C name."""
    name = re.sub(r"^__isoc(99|23)_", "", name)
    fortified = re.fullmatch(r"__(\w+)_chk", name)
    return fortified.group(1) if fortified else name


def why_not_allowed(mangled, demangled, portable):
    """None when a portable object may leave the symbol undefined, or why not.
    PORTABLE: the symbols the portable objects define."""
    namespace = namespace_of(mangled)
    if mangled in portable or namespace == "host":
        return None
    for pattern, why in RUNTIME_REACHING_THE_OS:
        if re.search(pattern, demangled):
            return "the runtime reaching the OS: %s" % why
    if namespace in RUNTIME_NAMESPACES:
        return None
    name = runtime_name(mangled) if namespace is None else demangled
    if any(re.fullmatch(pattern, name) for pattern, _ in RUNTIME):
        return None
    return "not in namespace host, not defined by a portable object, not of the C and C++ runtime"


def symbols(objects):
    """{object: [(symbol, nm's type letter)]} of the object files OBJECTS."""
    table = {}
    for path in objects:
        run = subprocess.run(["nm", "-P", path], capture_output=True, text=True)
        if run.returncode != 0:
            raise OSError("nm %s: %s" % (path, run.stderr.strip()))
        table[path] = [tuple(line.split()[:2]) for line in run.stdout.splitlines() if line.strip()]
    return table


def demangled(names):
    """{name: its demangled form} of NAMES."""
    names = sorted(names)
    run = subprocess.run(["c++filt"], input="".join(n + "\n" for n in names), capture_output=True, text=True)
    if run.returncode != 0:
        raise OSError("c++filt: %s" % run.stderr.strip())
    return dict(zip(names, run.stdout.splitlines()))


def portable_objects(build):
    """The object files of the portable libraries in the CMake build directory
    BUILD: tavportable and the code page under it, tavcodepage, which the hosts
    use too."""
    root = os.path.join(build, "CMakeFiles", "tavportable.dir")
    found = []
    for library in (root, os.path.join(build, "CMakeFiles", "tavcodepage.dir")):
        for directory, _, names in os.walk(library):
            found += [os.path.join(directory, name) for name in names if name.endswith(".o")]
    return root, sorted(found)


def object_offences(root, objects):
    """The symbols the object files OBJECTS (under ROOT) leave undefined that
    neither the host interface, another of them nor the runtime gives."""
    table = symbols(objects)
    undefined = {path: sorted({name for name, kind in found if kind in "Uwv"}) for path, found in table.items()}
    # Global definitions: a local one (lower case) satisfies no other object;
    # "i" and "u" are the global indirect functions and unique globals.
    portable = {name for found in table.values() for name, kind in found
                if kind not in "Uwv" and (kind.isupper() or kind in "iu")}
    readable = demangled({name for names in undefined.values() for name in names})
    problems = []
    for path in objects:
        for name in undefined[path]:
            why = why_not_allowed(name, readable[name], portable)
            if why:
                problems.append("%s: undefined %s: %s" % (os.path.relpath(path, root), readable[name], why))
    return problems


def check_objects(build):
    root, objects = portable_objects(build)
    if not objects:
        print("check-layers: no object files of tavportable under %s" % root, file=sys.stderr)
        return 2
    try:
        problems = object_offences(root, objects)
    except OSError as error:  # no binutils, or an object nm cannot read
        print("check-layers: %s" % error, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print("check-layers: %d offence(s) in the objects under %s" % (len(problems), root), file=sys.stderr)
        return 1
    print("check-layers: the %d portable objects reach only the host and the runtime" % len(objects))
    return 0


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
        "report/w.cc": "#include <windows.h>\nint w() { return CloseHandle(h) + x.ReadFile(1); }\n",
        "platform/host/windows/w.cc": "#include <windows.h>\nint w() { return CloseHandle(h) + close(3); }\n",
        "report/c.h": '#include "driver/d.h"\n',
        "driver/d.h": "#pragma once\n",
        "driver/d.cc": '#include "driver/d.h"\n// #include "report/a.h"\n#include "driver/e.h"\n',
        "driver/e.h": '#include "report/c.h"\n#include "f.h"\n',
        "driver/f.h": '#include "driver/e.h"\n',
    }
    expected = [
        "src/platform/host/windows/w.cc:2: calls POSIX close() outside src/platform/host/posix/",
        "src/report/a.cc:4: includes POSIX header <unistd.h> outside src/platform/host/posix/",
        "src/report/a.cc:5: includes POSIX header <sys/stat.h> outside src/platform/host/posix/",
        "src/report/a.cc:12: calls POSIX dup() outside src/platform/host/posix/",
        "src/report/a.cc:12: calls POSIX open() outside src/platform/host/posix/",
        "src/report/a.cc:13: calls POSIX isatty() outside src/platform/host/posix/",
        "src/report/a.cc:13: calls POSIX poll() outside src/platform/host/posix/",
        "src/report/a.h:2: includes POSIX header <signal.h> outside src/platform/host/posix/",
        "src/report/a.h:3: names POSIX object environ outside src/platform/host/posix/",
        "src/report/w.cc:1: includes Win32 header <windows.h> outside src/platform/host/windows/",
        "src/report/w.cc:2: calls Win32 CloseHandle() outside src/platform/host/windows/",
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
        ("tally/tally.cc", "platform/host/posix/mount_points.h",
         'src/tally/tally.cc:1: includes "platform/host/posix/mount_points.h", a header of the host '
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
         "-> platform/readahead is only for platform/dos/listing.cc -> platform/readahead/read_ahead.h, "
         "platform/dos/listing.h -> platform/readahead/read_ahead.h"),
        ("platform/widgets/menu.cc", "platform/dos/dos.h",
         "src/platform/widgets/menu.cc: in no room of the layering (ROOMS)"),
        ("platform/host/posix/posix_dirs.cc", "stored.h", None),
        ("platform/host/posix/probe_test.cc", "platform/host/posix/probe.h", None),
        ("platform/dos/listing.cc", "platform/readahead/read_ahead.h", None),
        ("platform/console/console.cc", "platform/dos/world.h",
         'src/platform/console/console.cc:1: includes "platform/dos/world.h": no arrow platform/console -> platform/dos'),
        ("platform/readahead/read_ahead.cc", "platform/program/process.h", None),
        ("platform/readahead/read_ahead.cc", "platform/dos/dos.h",
         'src/platform/readahead/read_ahead.cc:1: includes "platform/dos/dos.h": no arrow platform/readahead -> platform/dos'),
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
    if not (shutil.which("nm") and shutil.which("c++filt")):
        print("check-layers self-test: no nm or c++filt (binutils), the object cases are skipped")
    elif object_self_test():
        return 1
    print("check-layers self-test passed")
    return 0


# Two portable objects: one leaves undefined only what the host interface, the
# other object and the runtime give; the other reaches the thread library and
# the kernel on its own.
OBJECT_SAMPLES = {
    "clean.cc": """
        #include <cstring>
        #include <memory>
        #include <mutex>
        #include <string>
        namespace host { int Read(int fd); struct Sink { virtual ~Sink(); virtual void Add(int) = 0; }; }
        int Helper(int n);
        struct Counter : host::Sink { void Add(int n) override { total += n; } int total = 0; };
        std::mutex lock;
        int Clean(const char* text) {
          std::lock_guard<std::mutex> hold(lock);
          std::string copy(text);
          auto counter = std::make_shared<Counter>();
          counter->Add(host::Read(3));
          return int(std::strlen(text) + copy.size()) + counter->total + Helper(1);
        }
    """,
    "reaching.cc": """
        #include <thread>
        #include <unistd.h>
        #include <sys/syscall.h>
        int Helper(int n) { return n; }
        long Reaching() { return syscall(SYS_gettid) + (std::this_thread::get_id() == std::thread::id()); }
    """,
}
# Undefined symbols, mangled, and whether a portable object may leave them so.
SYMBOL_CASES = [
    ("_ZN4host13OpenDirectoryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", True),
    ("_ZNK4host4File4SizeEv", True),
    ("_ZTIN4host8NameSinkE", True),
    ("_ZThn8_N4host4SinkD1Ev", True),
    ("_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_createERmm", True),
    ("_ZNSaIcEC1Ev", True),
    ("_ZSt20__throw_length_errorPKc", True),
    ("_ZTVN10__cxxabiv117__class_type_infoE", True),
    ("_Znwm", True),
    ("_ZdlPvm", True),
    ("__memcpy_chk", True),
    ("__isoc23_strtol", True),
    ("sqrtf", True),
    ("pthread_mutex_lock", True),
    ("__asan_report_load8", True),
    ("__ubsan_handle_add_overflow", True),
    ("__tsan_atomic32_load", True),
    ("__start___sancov_cntrs", True),
    ("getenv", False),
    ("_Exit", False),
    ("pthread_self", False),
    ("pthread_create", False),
    ("syscall", False),
    ("open", False),
    ("__open_2", False),
    ("__read_chk", False),
    ("clock_gettime", False),
    ("_ZNSt6thread20hardware_concurrencyEv", False),
    ("_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE", False),
    ("_ZNSt6chrono3_V212steady_clock3nowEv", False),
    ("_ZSt4cout", False),
    ("_ZN3tav4host4ReadEv", False),
    ("_Z10HostReaderi", False),
]


def object_self_test():
    """The object cases of the self-test: 1 when one fails."""
    readable = demangled(name for name, _ in SYMBOL_CASES)
    for name, allowed in SYMBOL_CASES:
        why = why_not_allowed(name, readable[name], set())
        if (why is None) != allowed:
            print("check-layers self-test failed: %s (%s) is %s" % (
                readable[name], name, "not allowed: " + why if why else "allowed"))
            return 1
    compiler = shutil.which("g++")
    if not compiler:
        print("check-layers self-test: no g++, the compiled objects are skipped")
        return 0
    with tempfile.TemporaryDirectory() as build:
        root = os.path.join(build, "CMakeFiles", "tavportable.dir", "src")
        os.makedirs(root)
        for name, text in OBJECT_SAMPLES.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        runs = [subprocess.Popen([compiler, "-std=c++20", "-O2", "-c", name, "-o", name + ".o"], cwd=root)
                for name in OBJECT_SAMPLES]
        if any(run.wait() for run in runs):
            print("check-layers self-test failed: g++ did not compile the sample objects")
            return 1
        got = object_offences(*portable_objects(build))
    why = "not in namespace host, not defined by a portable object, not of the C and C++ runtime"
    expected = ["src/reaching.cc.o: undefined %s: %s" % (name, why) for name in ("pthread_self", "syscall")]
    if got != expected:
        print("check-layers self-test failed on the compiled objects; found:", *got, "expected:", *expected,
              sep="\n  ")
        return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) == 3 and argv[1] == "--objects":
        return check_objects(argv[2])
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
