#!/usr/bin/env python3
"""Writes a benchmark tree: FILES files spread over DIRS directories, two levels
deep, with sizes that vary, plus top.txt at the top."""
import os
import sys

root, dirs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per_dir = files // dirs
top_level = max(1, int(dirs ** 0.5))
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, "top.txt"), "w") as f:
    f.write("benchmark\n")
made = 0
for d in range(dirs):
    path = os.path.join(root, "group%03d" % (d % top_level), "directory_number_%05d" % d)
    os.makedirs(path, exist_ok=True)
    for i in range(per_dir):
        with open(os.path.join(path, "file_%04d.data" % i), "wb") as f:
            f.write(b"x" * ((d * 7 + i * 13) % 3000))
        made += 1
print("made %d files in %d directories under %s" % (made, dirs, root))
