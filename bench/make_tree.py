#!/usr/bin/env python3
"""Writes a benchmark tree: FILES files spread over DIRS directories, two levels
deep, with sizes that vary, plus top.txt at the top. Usage: make_tree.py ROOT DIRS
FILES. The tree is made in ROOT.part and renamed to ROOT when whole, so an
interrupted run leaves no tree that looks finished."""
import os
import sys

root, dirs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top_level = max(1, int(dirs ** 0.5))
part = root + ".part"
os.makedirs(part, exist_ok=True)
with open(os.path.join(part, "top.txt"), "w") as f:
    f.write("benchmark\n")
made = 0
for d in range(dirs):
    path = os.path.join(part, "group%03d" % (d % top_level), "directory_number_%05d" % d)
    os.makedirs(path, exist_ok=True)
    # The first FILES % DIRS directories take one file more, so all FILES are made.
    for i in range(files // dirs + (d < files % dirs)):
        with open(os.path.join(path, "file_%04d.data" % i), "wb") as f:
            f.write(b"x" * ((d * 7 + i * 13) % 3000))
        made += 1
os.rename(part, root)
print("made %d files in %d directories under %s" % (made, dirs, root))
