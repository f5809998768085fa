"""The extension definitions tav ships with: the generator's rules on a small
database, the file the build writes from the system's database as tav reads
it, and the installed tree."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GENERATOR = os.path.join(SOURCE, "tools", "mime-extfile.py")
BUILD = os.environ.get("TAV_BUILD_DIR") or os.path.dirname(t.BINARY)
DATABASE = "/usr/share/mime/packages/freedesktop.org.xml"
NS = "{http://www.freedesktop.org/standards/shared-mime-info}"

SMALL_DATABASE = """<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/xhtml+xml"><comment>XHTML page</comment>
    <comment xml:lang="de">XHTML-Seite</comment><glob pattern="*.html"/><glob pattern="*.htm"/></mime-type>
  <mime-type type="text/html"><comment xml:lang="fr">document HTML</comment><comment>HTML document</comment>
    <glob pattern="*.html" weight="80"/><glob pattern="*.htm" weight="80"/></mime-type>
  <mime-type type="x/first"><comment>first of equal weight</comment><glob pattern="*.dup"/></mime-type>
  <mime-type type="x/second"><comment>second of equal weight</comment><glob pattern="*.dup"/></mime-type>
  <mime-type type="x/light"><comment>only glob, light</comment><glob pattern="*.lgt" weight="10"/></mime-type>
  <mime-type type="x/bz-tar"><comment>Tar archive (bzip-compressed)</comment><glob pattern="*.tar.bz2"/></mime-type>
  <mime-type type="x/tar"><comment>Tar archive</comment><glob pattern="*.tar"/></mime-type>
  <mime-type type="x/json"><comment>JSON document</comment><glob pattern="*.json"/></mime-type>
  <mime-type type="x/json-patch"><comment>JSON patch</comment><glob pattern="*.json-patch"/></mime-type>
  <mime-type type="x/c++"><comment>C++ source code</comment><glob pattern="*.C" case-sensitive="true"/></mime-type>
  <mime-type type="x/c"><comment>C source code</comment><glob pattern="*.c"/></mime-type>
  <mime-type type="x/odd"><comment>odd globs</comment><glob pattern="*.[ab]x"/><glob pattern="*.ps.gz"/>
    <glob pattern="README*"/><glob pattern="*.#x"/><glob pattern="*."/></mime-type>
  <mime-type type="x/silent"><glob pattern="*.sil"/></mime-type>
  <mime-type type="x/spread"><comment>  spread
      over lines </comment><glob pattern="*.Spread"/></mime-type>
</mime-info>
"""


def run_generator(args):
    return subprocess.run([sys.executable, GENERATOR] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def comment_of(mime_type):
    """The English comment of a type in the system's database."""
    for element in ElementTree.parse(DATABASE).getroot().iter(NS + "mime-type"):
        if element.get("type") == mime_type:
            return next(c.text for c in element.findall(NS + "comment")
                        if "{http://www.w3.org/XML/1998/namespace}lang" not in c.attrib)
    raise KeyError(mime_type)


def definition_line(lines):
    return next(line for line in lines if line.startswith("   Definition : "))


class GeneratorTest(unittest.TestCase):
    def test_rules_on_a_small_database(self):
        with tempfile.TemporaryDirectory() as scratch:
            database = os.path.join(scratch, "mime.xml")
            with open(database, "w") as f:
                f.write(SMALL_DATABASE)
            result = run_generator([database])
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout
        self.assertNotIn(b"\n", text.replace(b"\r\n", b""))  # CR LF lines only
        self.assertNotIn(b"\r", text.replace(b"\r\n", b""))
        lines = text.decode().split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertTrue(lines[0].startswith("# extfile.inf for tav"), lines[0])
        self.assertTrue(lines[1].startswith("# " + database + ":"), lines[1])
        self.assertEqual(lines[2:-1], [
            "C: C source code",              # the case-sensitive "*.C" is left out: tav upper-cases
            "DUP: first of equal weight",    # equal weights: the first in the database
            "HTM: HTML document",            # weight 80 beats XHTML's 50
            "JSO: JSON document",            # json before json-patch, both under JSO
            "LGT: only glob, light",
            "SPR: spread over lines",        # "Spread" under its first three letters
            "TAR: Tar archive",              # tar itself beats the earlier tar.bz2
        ])

    def test_help_output_and_errors(self):
        result = run_generator(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"usage: tav-mime-extfile", result.stdout)
        with tempfile.TemporaryDirectory() as scratch:
            result = run_generator(["-o", os.path.join(scratch, "out.inf"), os.path.join(scratch, "none.xml")])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(b"tav-mime-extfile:", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(scratch, "out.inf")))  # nothing half written


class ExtensionKeyTest(unittest.TestCase):
    def test_the_key_is_upper_cased_a_to_z_only_as_the_typed_name_is(self):
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        t.write(os.path.join(root, "extfile.inf"), "\u00c4: capital umlaut\n\u00e4: small umlaut\ntxt: text\n".encode())
        for name, shown in (("t.\u00e4", "small umlaut"), ("t.\u00c4", "capital umlaut"), ("x.txt", "text")):
            t.write(os.path.join(root, name), b"x")
            result = t.run_plain([name], cwd=root, env=t.environment(TAV=root + "/"))
            self.assertEqual(definition_line(result.stdout.decode().split("\n")), "   Definition : %s." % shown, name)


@unittest.skipUnless(os.path.exists(DATABASE), "no shared MIME database (Debian: shared-mime-info)")
class ShippedDefinitionsTest(unittest.TestCase):
    """The file the build writes from the system's database, as tav reads it."""

    # (host name, type whose comment the report must show)
    CASES = [
        ("readme.txt", "text/plain"),
        ("notes.md", "text/markdown"),
        ("page.html", "text/html"),              # not application/xhtml+xml
        ("data.json", "application/json"),       # under JSO
        ("archive.tar.gz", "application/x-tar"),  # the extension is taken from the first dot: .TAR
        ("photo.jpeg", "image/jpeg"),            # under JPE
    ]

    def setUp(self):
        self.root = t.make_root()

    def tearDown(self):
        t.remove_root(self.root)

    def check_definitions(self, binary, directory):
        for name, mime_type in self.CASES:
            t.write(os.path.join(self.root, name), "x")
            result = subprocess.run([binary, name], cwd=self.root, env=t.environment(TAV=directory),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(definition_line(result.stdout.decode().split("\n")),
                             "   Definition : %s." % comment_of(mime_type), name)

    def test_the_built_file_answers_common_extensions(self):
        built = os.path.join(BUILD, "extfile.inf")
        self.assertTrue(os.path.exists(built), "the build wrote no extfile.inf")
        with open(built, "rb") as f:
            self.assertTrue(f.readline().startswith(b"# "))
        self.assertNotEqual(comment_of("text/html"), comment_of("application/xhtml+xml"))
        self.check_definitions(t.BINARY, BUILD + "/")

    def test_the_installed_tree(self):
        cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
        if not cmake:
            self.skipTest("no cmake to install with")
        prefix = os.path.join(self.root, "prefix")
        result = subprocess.run([cmake, "--install", BUILD, "--prefix", prefix], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        for path in ("bin/tav", "bin/tav-mime-extfile"):
            self.assertTrue(os.stat(os.path.join(prefix, path)).st_mode & stat.S_IXUSR, path)
        for path in ("share/man/man1/tav.1", "share/man/man1/tav-mime-extfile.1", "share/tav/extfile.inf"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        generator = os.path.join(prefix, "bin", "tav-mime-extfile")
        result = subprocess.run([generator, "--help"], stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0)
        again = subprocess.run([generator], stdout=subprocess.PIPE, timeout=120)
        with open(os.path.join(prefix, "share", "tav", "extfile.inf"), "rb") as f:
            self.assertEqual(again.stdout, f.read())  # the installed command writes the installed file
        self.check_definitions(os.path.join(prefix, "bin", "tav"), prefix + "/share/tav/")


if __name__ == "__main__":
    t.main()
