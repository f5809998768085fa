"""The Debian package the build makes with cpack: its files, its control fields
and lintian's verdict on it; then installed, run from a login shell, upgraded
and removed by dpkg in a private mount namespace whose /usr, /etc and /var are
overlays over the machine's own, so that the machine's system is never changed
and what the package leaves behind can be read in the overlays' upper layers."""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tavtest as t  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TAV_BUILD_DIR") or os.path.dirname(t.BINARY)
PROFILE_SCRIPT = "/etc/profile.d/tav.sh"
TEXT_COMMENT = "plain text document"  # shared-mime-info's English comment of text/plain


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"^project\(tav VERSION ([0-9.]+) ", f.read(), re.M).group(1)


VERSION = project_version()

# Every file and directory of the package (the directories with a trailing /).
CONTENTS = {
    "/etc/": 0o755, "/etc/profile.d/": 0o755, PROFILE_SCRIPT: 0o644,
    "/usr/": 0o755, "/usr/bin/": 0o755, "/usr/bin/tav": 0o755, "/usr/bin/tav-mime-extfile": 0o755,
    "/usr/share/": 0o755, "/usr/share/doc/": 0o755, "/usr/share/doc/tav/": 0o755,
    "/usr/share/doc/tav/changelog.gz": 0o644, "/usr/share/doc/tav/copyright": 0o644,
    "/usr/share/man/": 0o755, "/usr/share/man/man1/": 0o755,
    "/usr/share/man/man1/tav.1.gz": 0o644, "/usr/share/man/man1/tav-mime-extfile.1.gz": 0o644,
    "/usr/share/tav/": 0o755, "/usr/share/tav/extfile.inf": 0o644,
}


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=kwargs.pop("timeout", 300), **kwargs)


def why_no_package():
    """None where the package can be built and read here, else why not."""
    if os.environ.get("TAV_SANITIZED", "").lower() in ("1", "on", "true", "yes"):
        return "a sanitized build: the package is built and checked from the plain build"
    if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
        return "no CPackConfig.cmake in %s (CMake 3.19 or later makes the package)" % BUILD
    for command, package in (("cpack", "cmake"), ("dpkg-deb", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev")):
        if not cpack_command(command):
            return "no %s here (Debian: %s)" % (command, package)
    return None


def cpack_command(command):
    """A command, cpack from beside the cmake that configured the build."""
    if command == "cpack" and os.environ.get("CMAKE_COMMAND"):
        beside = os.path.join(os.path.dirname(os.environ["CMAKE_COMMAND"]), "cpack")
        if os.access(beside, os.X_OK):
            return beside
    return shutil.which(command)


def build_package(directory):
    """The package of the build, written into directory (nothing is written in the build)."""
    result = run([cpack_command("cpack"), "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                  "-B", directory], cwd=BUILD)
    if result.returncode != 0:
        raise AssertionError("cpack failed:\n" + (result.stdout + result.stderr).decode(errors="replace"))
    debs = [name for name in os.listdir(directory) if name.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError("cpack wrote %s" % debs)
    return os.path.join(directory, debs[0])


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()


def package_entries(deb):
    """{path: (mode text, owner, size)} from dpkg-deb -c, paths from / (directories end with /)."""
    listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
    entries = {}
    for line in listing.splitlines():
        mode, owner, size, _, _, path = line.split(None, 5)
        entries[path[1:] if path.startswith("./") else path] = (mode, owner, int(size))
    return entries


def depends_names(text):
    return {re.match(r"\s*([a-z0-9.+-]+)", part).group(1) for part in text.split(",")}


class PackageTest(unittest.TestCase):
    """The package as built: what it holds, its control fields, and lintian."""

    @classmethod
    def setUpClass(cls):
        why = why_no_package()
        if why:
            raise unittest.SkipTest(why)
        cls.scratch = t.make_root()
        cls.deb = build_package(os.path.join(cls.scratch, "out"))
        cls.tree = os.path.join(cls.scratch, "tree")
        result = run(["dpkg-deb", "-x", cls.deb, cls.tree])
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        t.remove_root(cls.scratch)

    def test_files_owners_and_modes(self):
        entries = package_entries(self.deb)
        self.assertEqual(sorted(entries), sorted(CONTENTS))
        for path, (mode, owner, _) in entries.items():
            self.assertEqual(owner, "root/root", path)
            kind = "d" if path.endswith("/") else "-"
            self.assertEqual(mode, kind + stat_text(CONTENTS[path]), path)

    def test_compressed_documents_and_version(self):
        for path in ("usr/share/man/man1/tav.1.gz", "usr/share/man/man1/tav-mime-extfile.1.gz",
                     "usr/share/doc/tav/changelog.gz"):
            with open(os.path.join(self.tree, path), "rb") as f:
                header = f.read(10)
            self.assertEqual(header[:3], b"\x1f\x8b\x08", path)
            flags, mtime = header[3], struct.unpack("<I", header[4:8])[0]
            self.assertEqual((flags & 0x08, mtime), (0, 0), path + ": a name or time stamp in the gzip header")
            self.assertEqual(header[8], 2, path + ": not compressed at gzip's best")
        for page in ("tav.1.gz", "tav-mime-extfile.1.gz"):
            with gzip.open(os.path.join(self.tree, "usr/share/man/man1", page), "rt") as f:
                self.assertIn('"tav %s"' % VERSION, f.readline(), page)
        with gzip.open(os.path.join(self.tree, "usr/share/doc/tav/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("tav (%s) " % VERSION))
        with open(os.path.join(self.tree, "usr/share/doc/tav/copyright")) as f:
            self.assertEqual(f.readline().strip(),
                             "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        version = run([os.path.join(self.tree, "usr/bin/tav"), "--version"]).stdout.decode().strip()
        self.assertEqual(version, "Quorbitex tool, Version " + VERSION)
        self.assertEqual(field(self.deb, "Version"), VERSION)

    def test_control_fields_and_dependencies(self):
        self.assertEqual(field(self.deb, "Package"), "tav")
        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(field(self.deb, "Architecture"), architecture)
        conffiles = run(["dpkg-deb", "-I", self.deb, "conffiles"]).stdout.decode().split()
        self.assertEqual(conffiles, [PROFILE_SCRIPT])
        depends = depends_names(field(self.deb, "Depends"))
        # the generator is Python; the binary's libraries each come from a package it depends on
        self.assertIn("python3", depends)
        self.assertTrue({"libc6", "libstdc++6", "libmount1", "libblkid1"} <= depends, depends)
        binary = os.path.join(self.tree, "usr/bin/tav")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run(["readelf", "-d", binary]).stdout.decode())
        found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", binary]).stdout.decode(), re.M))
        self.assertTrue({"libmount.so.1", "libblkid.so.1"} <= set(needed), needed)
        for library in needed:
            self.assertIn(library, found, "ldd finds no " + library)
            owner = library_package(found[library])
            self.assertIsNotNone(owner, "no package holds " + found[library])
            self.assertIn(owner, depends, library)

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("no lintian here (Debian: lintian)")
        result = run(["lintian", "--fail-on", "error", "--pedantic", self.deb], timeout=600)
        said = result.stdout.decode(errors="replace")
        errors = [line for line in said.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [], said)
        self.assertEqual(result.returncode, 0, said + result.stderr.decode(errors="replace"))


def stat_text(mode):
    return "".join(letter if mode & (1 << (8 - i)) else "-" for i, letter in enumerate("rwxrwxrwx"))


def library_package(path):
    """The package that holds a library, by its path or, on a merged /usr, the other path to it."""
    candidates = [path, os.path.realpath(path)]
    candidates += [p[4:] if p.startswith("/usr/") else "/usr" + p for p in list(candidates)]
    for candidate in candidates:
        result = run(["dpkg", "-S", candidate])
        if result.returncode == 0:
            return result.stdout.decode().split(":")[0].strip()
    return None


# A private mount namespace over the scratch directory given as $1: /usr, /etc
# and /var become overlays whose upper layers are in it, then the command runs.
NAMESPACE = r"""set -e
for d in usr etc var; do
  mkdir -p "$1/$d.upper" "$1/$d.work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$1/$d.upper,workdir=$1/$d.work" "/$d"
done
shift
exec "$@"
"""


class PackageInstallTest(unittest.TestCase):
    """dpkg -i of an older build of the package, of this one over it, a run of tav from
    a login shell with nothing else in its environment, dpkg -r and dpkg --purge, on the
    machine's own system seen through overlays that the test throws away."""

    @classmethod
    def setUpClass(cls):
        why = why_no_package()
        if not why and (os.geteuid() != 0 or not shutil.which("unshare")):
            why = "needs root and unshare for a private mount namespace"
        if not why and not (shutil.which("dpkg") and shutil.which("bash")):
            why = "no dpkg or bash here"
        if not why and (run(["dpkg-query", "-W", "tav"]).returncode == 0
                        or any(os.path.lexists(p + "/tav") for p in ("/usr/bin", "/usr/local/bin", "/bin"))):
            why = "tav is installed on this machine: the throwaway install would stand over it"
        if why:
            raise unittest.SkipTest(why)
        # the upper layers lie outside the three trees they cover
        cls.scratch = tempfile.mkdtemp(prefix="tav-package-", dir="/tmp")
        probe = cls.in_namespace(["true"], os.path.join(cls.scratch, "probe"))
        if probe.returncode != 0:
            t.remove_root(cls.scratch)
            raise unittest.SkipTest("no overlay over /usr, /etc and /var in a mount namespace: "
                                    + probe.stderr.decode(errors="replace").strip())
        cls.deb = build_package(os.path.join(cls.scratch, "out"))
        cls.old_deb = cls.older_package()

    @classmethod
    def tearDownClass(cls):
        t.remove_root(cls.scratch)

    @classmethod
    def in_namespace(cls, argv, layers=None):
        return run(["unshare", "-m", "--propagation", "private", "sh", "-c", NAMESPACE, "sh",
                    layers or os.path.join(cls.scratch, "layers")] + argv)

    @classmethod
    def older_package(cls):
        """This package as an older version that held one more file, for the upgrade."""
        tree = os.path.join(cls.scratch, "old")
        assert run(["dpkg-deb", "-R", cls.deb, tree]).returncode == 0
        with open(os.path.join(tree, "DEBIAN", "control")) as f:
            control = f.read()
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write(re.sub(r"^Version: .*$", "Version: 0.9", control, flags=re.M))
        t.write(os.path.join(tree, "usr/share/tav/old.inf"), "TXT: an older definition\n", mode=0o644)
        old = os.path.join(cls.scratch, "tav_0.9.deb")
        result = run(["dpkg-deb", "--root-owner-group", "-b", tree, old])
        assert result.returncode == 0, result.stderr
        return old

    def dpkg(self, *args):
        # --path-include: a system's path-exclude rules (a container's, for documentation) drop nothing
        result = self.in_namespace(["dpkg", "--path-include=/*"] + list(args))
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode(errors="replace"))

    def login_shell(self, command, **env):
        """bash -l with only HOME (an empty directory) and what is given in its environment."""
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        variables = ["%s=%s" % item for item in sorted(dict(HOME=home, **env).items())]
        result = self.in_namespace(["env", "-i"] + variables + ["bash", "-l", "-c", command])
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode(errors="replace"))
        return result.stdout.decode()

    def query(self, format_):
        return self.in_namespace(["dpkg-query", "-W", "-f", format_, "tav"]).stdout.decode()

    def exists(self, paths):
        """Which of the paths exist in the namespace."""
        script = 'for p; do [ -e "$p" ] || [ -L "$p" ] && echo "$p"; done; true'
        return self.in_namespace(["sh", "-c", script, "sh"] + list(paths)).stdout.decode().split()

    def test_install_run_upgrade_remove(self):
        files = sorted(p.rstrip("/") for p in CONTENTS)
        machines = [p for p in files if os.path.isdir(p)]  # the directories the machine has already

        self.dpkg("-i", self.old_deb)
        self.assertEqual(self.query("${Version}"), "0.9")
        self.assertIn("/usr/share/tav/old.inf", self.exists(["/usr/share/tav/old.inf"]))
        # a change of the user's to the login script survives the upgrade
        edit = self.in_namespace(["sh", "-c", "echo '# the user was here' >> " + PROFILE_SCRIPT])
        self.assertEqual(edit.returncode, 0, edit.stderr)

        self.dpkg("-i", self.deb)
        self.assertEqual(self.query("${Version} ${Status}"), VERSION + " install ok installed")
        self.assertEqual(self.exists(["/usr/share/tav/old.inf"]), [], "the upgrade left the old file")
        listed = self.in_namespace(["dpkg", "-L", "tav"]).stdout.decode().split()
        self.assertEqual(sorted(p for p in listed if p != "/."), files)
        self.assertIn("# the user was here", self.login_shell("cat " + PROFILE_SCRIPT))

        # the run: a login shell finds tav and sets TAV to the packaged definitions
        root = t.make_root()
        self.addCleanup(t.remove_root, root)
        t.write(os.path.join(root, "notes.txt"), "started\n")
        t.write(os.path.join(root, "own", "extfile.inf"), "TXT: my own text\n")
        self.assertEqual(self.login_shell("command -v tav").strip(), "/usr/bin/tav")
        for own, shown in ((None, TEXT_COMMENT), (root + "/own/", "my own text")):
            environment = {"TAV": own} if own else {}
            report = self.login_shell("cd %s && tav notes.txt" % root, **environment)
            self.assertIn("   Definition : %s.\n" % shown, report, "TAV=%s" % own)
        for given, seen in ((None, "/usr/share/tav/"), ("", ""), ("/x/", "/x/")):
            environment = {} if given is None else {"TAV": given}
            self.assertEqual(self.login_shell('printf "[%s]" "${TAV-unset}"', **environment), "[%s]" % seen, given)
        if shutil.which("man"):
            self.assertEqual(self.login_shell("man -w tav").strip(), "/usr/share/man/man1/tav.1.gz")

        # dpkg -r keeps only the login script, which then sets nothing; --purge takes that too
        self.dpkg("-r", "tav")
        self.assertEqual(self.exists(files), sorted(machines + [PROFILE_SCRIPT]))
        self.assertEqual(self.login_shell('printf "[%s]" "${TAV-unset}"'), "[unset]")
        self.dpkg("--purge", "tav")
        self.assertEqual(self.in_namespace(["dpkg-query", "-W", "tav"]).returncode, 1, "tav is still known to dpkg")
        self.assertEqual(self.exists(files), machines)
        info = self.in_namespace(["sh", "-c", "ls /var/lib/dpkg/info | grep '^tav[.:]' || true"]).stdout.decode()
        self.assertEqual(info, "", "dpkg still keeps files of tav")
        # nothing is left in the upper layers of /usr and /etc but directories the machine has
        for top in ("usr", "etc"):
            upper = os.path.join(self.scratch, "layers", top + ".upper")
            for directory, subdirectories, names in os.walk(upper):
                inside = "/" + top + directory[len(upper):]
                self.assertEqual(names, [], "left in %s" % inside)
                for name in subdirectories:
                    self.assertTrue(os.path.isdir(os.path.join(inside, name)), "left: %s/%s" % (inside, name))
        # and the machine's own system never saw any of it
        self.assertFalse(os.path.lexists("/usr/bin/tav"))
        self.assertNotEqual(run(["dpkg-query", "-W", "tav"]).returncode, 0)


if __name__ == "__main__":
    t.main()
