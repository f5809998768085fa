#!/usr/bin/env python3
"""Writes an extfile.inf for tav from the shared MIME database (Debian's
shared-mime-info): one line per "*.ext" glob with the English comment of its
type. Extensions longer than three characters are left out, since a DOS
extension is cut to three.

  tools/mime-extfile.py [DATABASE] > ~/.config/tav/extfile.inf
"""
import sys
import xml.etree.ElementTree as ElementTree

NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def definitions(database):
    seen = set()
    for mime_type in ElementTree.parse(database).getroot().iter(NS + "mime-type"):
        comment = next((c.text for c in mime_type.findall(NS + "comment") if XML_LANG not in c.attrib), None)
        if not comment:
            continue
        comment = " ".join(comment.split())
        for glob in mime_type.findall(NS + "glob"):
            pattern = glob.get("pattern", "")
            extension = pattern[2:]
            if (glob.get("case-sensitive") == "true" and extension != extension.lower()) or not pattern.startswith("*.") or not extension or len(extension) > 3:
                continue
            if any(c in extension for c in "*?[]:. #") or extension.upper() in seen:
                continue
            seen.add(extension.upper())
            yield extension.upper(), comment


def main():
    database = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/mime/packages/freedesktop.org.xml"
    out = sys.stdout.buffer
    out.write(b"# extfile.inf for tav, written from %s\r\n" % database.encode())
    for extension, comment in sorted(definitions(database)):
        out.write(("%s: %s\r\n" % (extension, comment)).encode("utf-8"))


if __name__ == "__main__":
    main()
