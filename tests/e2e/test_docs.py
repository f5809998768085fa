"""The examples of the README and the man page, run and compared with what
they show, so that the documents cannot drift from the program.

An example is checked when the block after it is marked with the comment
"checked by tests/e2e/test_docs.py" (<!-- ... --> in the README, .\\" in the
man page; there the block is .nf ... .fi). Its lines are a shell transcript:
"$ " starts a command, "> " continues it, every other line is output. The
commands of a document run in order, each in its own /bin/sh, standard error
with standard output, in a scratch directory that holds copies of README.md,
CMakeLists.txt and doc/tav.1 and a build/ with tav and the built extfile.inf;
tav and tav-mime-extfile are on PATH, HOME is the scratch directory, TAV is
not set and the output is plain.

Output lines are compared exactly, except for what depends on the machine:
"..." in an example stands for any text, and in the value of a report line
("label : value") every number, a size with its Kb and Mb, the month, a drive
letter and the volume label stand for any of their kind.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TAV_BUILD_DIR") or os.path.dirname(t.BINARY)
MARKER = "checked by tests/e2e/test_docs.py"

MONTHS = ["January", "February", "March", "April", "May", "June", "Jule", "August", "September", "October",
          "November", "December"]
# What a value may hold that differs from machine to machine, and what it
# then stands for.
VARYING = [
    (r"\.\.\.", r".*?"),
    (r"\d+ bytes(?: \([\d.]+ Kb(?: or [\d.]+ Mb)?\))?", r"\d+ bytes(?: \([\d.]+ Kb(?: or [\d.]+ Mb)?\))?"),
    (r"\b(?:%s)\b" % "|".join(MONTHS), r"(?:%s|\(Month \d+\))" % "|".join(MONTHS)),
    (r"\b[A-Z]:\\", r"[A-Z]:\\"),
    (r"-?\d+(?:\.\d+)?", r"-?\d+(?:\.\d+)?"),
]
TOKENS = re.compile("|".join("(%s)" % source for source, _ in VARYING))


def value_pattern(text):
    pattern, at = "", 0
    for match in TOKENS.finditer(text):
        pattern += re.escape(text[at:match.start()])
        group = next(i for i, g in enumerate(match.groups()) if g is not None)
        pattern += VARYING[group][1]
        at = match.end()
    return pattern + re.escape(text[at:])


def line_pattern(line):
    """The regular expression an output line must match in full."""
    label, separator, value = line.partition(" : ")
    literal = re.escape(label).replace(re.escape("..."), ".*?")
    if not separator:
        return literal
    if label.endswith("Volume label"):
        return literal + " : .+"
    if label.endswith("Drive") and re.fullmatch(r"[A-Z]\.", value):
        return literal + r" : [A-Z]\."
    return literal + " : " + value_pattern(value)


def transcript(lines):
    """[(command, [output lines])] of a block."""
    steps = []
    for line in lines:
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif line.startswith("> ") and steps and not steps[-1][1]:
            steps[-1][0] += "\n" + line[2:]
        else:
            if not steps:
                raise ValueError("output before any command: %r" % line)
            steps[-1][1].append(line)
    return steps


def readme_blocks(text):
    """The marked fenced blocks, without the indent of their marker (a block
    may stand in a list item)."""
    blocks, lines = [], text.split("\n")
    for i, line in enumerate(lines):
        if line.strip() == "<!-- %s -->" % MARKER:
            indent = line[:len(line) - len(line.lstrip())]
            start = i + 1
            if not lines[start].startswith(indent + "```"):
                raise ValueError("line %d: the marker is not followed by a fenced block" % (i + 1))
            end = next(j for j in range(start + 1, len(lines)) if lines[j].startswith(indent + "```"))
            block = lines[start + 1:end]
            if any(x and not x.startswith(indent) for x in block):
                raise ValueError("line %d: a line of the block is less indented than its marker" % (i + 1))
            blocks.append((i + 1, [x[len(indent):] for x in block]))
    return blocks


def unescape_roff(line):
    out, i = "", 0
    escapes = {"-": "-", "e": "\\", "\\": "\\", "&": "", "(aq": "'"}
    while i < len(line):
        if line[i] != "\\":
            out += line[i]
            i += 1
            continue
        for escape, text in escapes.items():
            if line.startswith(escape, i + 1):
                out += text
                i += 1 + len(escape)
                break
        else:
            raise ValueError("an escape the test does not read: %r" % line[i:])
    return out


def man_blocks(text):
    blocks, lines = [], text.split("\n")
    for i, line in enumerate(lines):
        if line.strip() == '.\\" ' + MARKER:
            if lines[i + 1] != ".nf":
                raise ValueError("line %d: the marker is not followed by .nf" % (i + 1))
            end = lines.index(".fi", i + 2)
            blocks.append((i + 1, [unescape_roff(x) for x in lines[i + 2:end]]))
    return blocks


@unittest.skipUnless(os.path.exists(os.path.join(BUILD, "extfile.inf")),
                     "the build wrote no extfile.inf (no shared MIME database)")
class DocumentExamplesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="docs.")
        for name in ("README.md", "CMakeLists.txt", "doc/tav.1"):
            os.makedirs(os.path.dirname(os.path.join(self.scratch, name)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, name), os.path.join(self.scratch, name))
        os.makedirs(os.path.join(self.scratch, "build"))
        os.makedirs(os.path.join(self.scratch, "bin"))
        os.symlink(t.BINARY, os.path.join(self.scratch, "build", "tav"))
        shutil.copy(os.path.join(BUILD, "extfile.inf"), os.path.join(self.scratch, "build", "extfile.inf"))
        os.symlink(t.BINARY, os.path.join(self.scratch, "bin", "tav"))
        os.symlink(os.path.join(SOURCE, "tools", "mime-extfile.py"), os.path.join(self.scratch, "bin", "tav-mime-extfile"))

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def run_examples(self, document, blocks, at_least):
        self.assertGreaterEqual(len(blocks), at_least, "checked examples in " + document)
        env = dict(t.environment(HOME=self.scratch))
        env["PATH"] = os.path.join(self.scratch, "bin") + ":" + env["PATH"]
        for line_number, lines in blocks:
            for command, shown in transcript(lines):
                result = subprocess.run(["/bin/sh", "-c", command], cwd=self.scratch, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
                output = result.stdout.decode("utf-8", "replace").split("\n")
                if output[-1] == "":
                    output.pop()
                where = "%s line %d: %s\n--- shown:\n%s\n--- written:\n%s" % (
                    document, line_number, command, "\n".join(shown), "\n".join(output))
                self.assertEqual(len(output), len(shown), where)
                for expected, got in zip(shown, output):
                    self.assertRegex(got, "^" + line_pattern(expected) + "$", where)

    def test_readme_examples(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            self.run_examples("README.md", readme_blocks(f.read()), 5)

    def test_man_page_examples(self):
        with open(os.path.join(SOURCE, "doc", "tav.1"), encoding="utf-8") as f:
            self.run_examples("doc/tav.1", man_blocks(f.read()), 1)


class RenderedManPageTest(unittest.TestCase):
    """The man page as man shows it: a text in a font macro keeps its backslashes (a "\\\\" there
    is read twice, so C:\\ came out as C: and an acute accent), and the words after it stay words."""

    def rendered(self):
        import shutil
        if not shutil.which("groff"):
            self.skipTest("groff is not installed")
        # one line for each paragraph, without hyphenation, so that phrases are found whole
        result = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=3000n", "-rHY=0", "-P-cbou",
                                 os.path.join(SOURCE, "doc", "tav.1")], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")
        return " ".join(result.stdout.decode().split())

    def test_dos_paths_and_the_words_after_them_read_as_written(self):
        page = self.rendered()
        for phrase in ["tav 'SUB\\FOO.TXT' and tav 'C:\\'. A name typed exactly as on the host names that entry.",
                       "names C:\\ETC\\HOSTNAME,", "C:\\ and \\ name drive roots"]:
            self.assertIn(phrase, page)
        self.assertNotIn("\u00b4", page)  # an acute accent: what "\\'" becomes
        # every DOS path the source writes is shown with its backslashes
        with open(os.path.join(SOURCE, "doc", "tav.1"), encoding="utf-8") as f:
            source = f.read()
        paths = set(re.findall(r"[A-Z0-9]*:?(?:\\\\|\\\(rs)[A-Z0-9.~\\(rs]*", source))
        self.assertTrue(paths)
        for path in paths:
            shown = path.replace("\\(rs", "\\").replace("\\\\", "\\")
            self.assertIn(shown, page, path)


class PatternTest(unittest.TestCase):
    """What the comparison lets vary, and what it does not."""

    def test_cases(self):
        cases = [
            ("   Size : 12224 bytes (11.94 Kb).", "   Size : 3 bytes.", True),
            ("   Size : 4695084 bytes (4585.04 Kb or 4.48 Mb).", "   Size : 12 bytes.", True),
            ("   Files : 251;", "   Files : 251.", False),
            ("   Date/Time : December, 21, 2026; 3:14:40.", "   Date/Time : Jule, 1, 1999; 10:7:44.", True),
            (" \u25a0 File : C:\\...\\CMAKELISTS.TXT", " \u25a0 File : D:\\WORK\\TREE\\CMAKELISTS.TXT", True),
            (" \u25a0 File : C:\\...\\CMAKELISTS.TXT", " \u25a0 File : C:\\WORK\\TREE\\CMAKELIS.TXT", False),
            (" \u25a0 Drive : C.", " \u25a0 Drive : E.", True),
            (" \u25a0 Volume label : None.", " \u25a0 Volume label : ROOTFS.", True),
            ("   Definition : Markdown document.", "   Definition : (Unknown).", False),
            ("   Attributes : Archive;", "   Attributes : None.", False),
            (" Quorbitex tool" + " " * 53 + "Version 1.2", " Quorbitex tool" + " " * 53 + "Version 1.3", False),
            ("1", "0", False),
        ]
        for shown, written, matches in cases:
            self.assertEqual(bool(re.fullmatch(line_pattern(shown), written)), matches, (shown, written))


if __name__ == "__main__":
    t.main()
