#!/usr/bin/python3
"""A read-only passthrough file system that waits a fixed time in every lookup,
getattr, readdir and getxattr, as a network share or a FUSE volume does:
SOURCE is seen at MOUNTPOINT, each of those calls DELAY milliseconds late.
Requests are served on many threads, so that calls made in parallel wait in
parallel; the kernel keeps no entry or attribute for a moment (timeouts 0), so
every lookup and stat reaches it. Runs in the foreground until unmounted
(fusermount -u MOUNTPOINT, or umount as root).
Usage: /usr/bin/python3 delayfs.py SOURCE MOUNTPOINT [-o DELAY]
Needs python3-fusepy (Debian) and /dev/fuse; as root it mounts by itself."""
import errno
import os
import sys
import time

import fusepy


class DelayFS(fusepy.Operations):
    use_ns = True

    def __init__(self, source, delay):
        self.source = os.path.realpath(source)
        self.delay = delay

    def _path(self, path):
        return self.source + path

    def _wait(self):
        if self.delay > 0:
            time.sleep(self.delay)

    # The high-level library answers the kernel's lookup with getattr: both
    # wait here.
    def getattr(self, path, fh=None):
        self._wait()
        try:
            st = os.lstat(self._path(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)
        facts = {key: getattr(st, key) for key in (
            "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks")}
        facts.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns, st_ctime=st.st_ctime_ns)
        return facts

    def readdir(self, path, fh):
        self._wait()
        try:
            names = os.listdir(self._path(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)
        return [".", ".."] + names

    def getxattr(self, path, name, position=0):
        self._wait()
        try:
            return os.getxattr(self._path(path), name, follow_symlinks=False)
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)

    def listxattr(self, path):
        try:
            return os.listxattr(self._path(path), follow_symlinks=False)
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)

    def readlink(self, path):
        try:
            return os.readlink(self._path(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_APPEND):
            raise fusepy.FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}


def main():
    args = sys.argv[1:]
    delay_ms = 1.0
    if "-o" in args:
        at = args.index("-o")
        delay_ms = float(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    source, mountpoint = args
    fusepy.FUSE(DelayFS(source, delay_ms / 1000.0), mountpoint, foreground=True, nothreads=False,
                ro=True, use_ino=True,
                entry_timeout=0, attr_timeout=0, negative_timeout=0, fsname="delayfs")


if __name__ == "__main__":
    main()
