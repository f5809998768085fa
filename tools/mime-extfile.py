#!/usr/bin/env python3
"""Writes an extfile.inf for tav from the shared MIME database (Debian's
shared-mime-info): a line "KEY: definition" for each extension, the definition
being the English comment of the extension's type.

tav looks a file's extension up by at most three letters (a DOS extension; in
a longer name typed in full, the first three after its first dot), so:

- an extension longer than three letters is written under its first three
  (json under JSO, jpeg under JPE, tar.gz under TAR);
- of the globs for one extension, the heaviest names its type, and of globs
  of equal weight the first in the database (html is text/html, weight 80,
  not XHTML, weight 50);
- of the extensions that share three letters, the one that is exactly those
  letters wins, else the first in the database; only that one is written,
  since tav takes the first matching line anyway;
- globs tav cannot tell apart from another are left out: a case-sensitive one
  with capitals (tav upper-cases every name), and those whose key is not made
  of DOS name characters (a wildcard or a dot in the first three letters).

Lines end with CR LF and the file opens with a comment saying where it came
from. Installed with tav as tav-mime-extfile.
"""
import argparse
import sys
import xml.etree.ElementTree as ElementTree

DATABASE = "/usr/share/mime/packages/freedesktop.org.xml"
NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
DEFAULT_WEIGHT = 50
# Characters of a DOS name that may stand in a key: "#" only after the first
# place, where it would start a comment line.
KEY_CHARACTERS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")


def english_comment(mime_type):
    for comment in mime_type.findall(NS + "comment"):
        if XML_LANG not in comment.attrib and comment.text:
            return " ".join(comment.text.split())
    return None


def extension_globs(database):
    """(extension, weight, comment) for each usable "*.ext" glob, in the
    database's order."""
    for mime_type in ElementTree.parse(database).getroot().iter(NS + "mime-type"):
        comment = english_comment(mime_type)
        if not comment:
            continue
        for glob in mime_type.findall(NS + "glob"):
            pattern = glob.get("pattern", "")
            if not pattern.startswith("*.") or len(pattern) < 3:
                continue
            extension = pattern[2:]
            if glob.get("case-sensitive") == "true" and extension != extension.lower():
                continue
            key = extension[:3].upper()
            if key[0] == "#" or not set(key) <= KEY_CHARACTERS:
                continue
            try:
                weight = int(glob.get("weight", DEFAULT_WEIGHT))
            except ValueError:
                weight = DEFAULT_WEIGHT
            yield extension.upper(), weight, comment


def definitions(database):
    """{key: definition} for the database."""
    # For each extension: where it first appears, and the weight and comment
    # of its heaviest glob (the first of equal weight).
    chosen = {}
    for place, (extension, weight, comment) in enumerate(extension_globs(database)):
        if extension not in chosen:
            chosen[extension] = (place, weight, comment)
        elif weight > chosen[extension][1]:
            chosen[extension] = (chosen[extension][0], weight, comment)
    by_key = {}
    for extension, (place, _, comment) in chosen.items():
        key = extension[:3]
        rank = (extension != key, place)
        if key not in by_key or rank < by_key[key][0]:
            by_key[key] = (rank, comment)
    return {key: comment for key, (_, comment) in by_key.items()}


def extfile(database):
    """The whole file, so that a failure leaves no half-written output."""
    lines = ["# extfile.inf for tav, written by tav-mime-extfile from the shared MIME database",
             "# %s: the English comment of each extension's type, by its first three letters" % database]
    lines += ["%s: %s" % (key, comment) for key, comment in sorted(definitions(database).items())]
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def main():
    parser = argparse.ArgumentParser(
        prog="tav-mime-extfile",
        description="Writes tav's extension definitions (extfile.inf) from the shared MIME database: "
                    "one CR LF line \"KEY: definition\" per extension, keyed by its first three letters "
                    "as tav looks it up; the heaviest glob of an extension names its type.",
        epilog="Example: tav-mime-extfile -o ~/.config/tav/extfile.inf && export TAV=~/.config/tav/")
    parser.add_argument("database", nargs="?", default=DATABASE,
                        help="the database's XML file (default: %(default)s)")
    parser.add_argument("-o", "--output", metavar="FILE", help="write to FILE instead of standard output")
    args = parser.parse_args()
    try:
        text = extfile(args.database)
        if args.output:
            with open(args.output, "wb") as out:
                out.write(text)
        else:
            sys.stdout.buffer.write(text)
    except (OSError, ElementTree.ParseError) as error:
        sys.exit("tav-mime-extfile: %s" % error)


if __name__ == "__main__":
    main()
