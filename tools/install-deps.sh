#!/usr/bin/env bash
# Installs what building tav needs (and, with --package, what its Debian
# package needs; with --tests, what its tests need; with --fuzz, what its
# fuzzers need; with --bench, what bench/run.sh needs; with --mingw, what the
# Windows cross-build of cmake/mingw-w64.cmake needs; with --wine, what runs
# its tests, tools/run-under-wine.sh)
# from Debian's packages when run as root; otherwise names what to install.
set -euo pipefail

# pkg-config finds libmount and libblkid; python3 and shared-mime-info: the
# build writes extfile.inf from the MIME database.
# dpkg-dev's dpkg-shlibdeps gives the package its dependencies; lintian checks it.
tests=false fuzz=false bench=false package=false mingw=false wine=false
for flag in "$@"; do
  case "$flag" in
    --tests) tests=true ;;
    --fuzz) fuzz=true ;;
    --bench) bench=true ;;
    --package) package=true ;;
    --mingw) mingw=true ;;
    --wine) wine=true ;;
    *) echo "usage: $0 [--package] [--tests] [--fuzz] [--bench] [--mingw] [--wine]" >&2; exit 2 ;;
  esac
done

# The build and the tests run /usr/bin/python3, whatever python3 comes first on
# PATH (a pyenv or virtualenv shim has other modules): that one is checked.
packages=(cmake make g++ pkg-config python3)
commands=(cmake make g++ pkg-config /usr/bin/python3)
if $package || $tests; then
  packages+=(dpkg-dev)
  commands+=(dpkg-shlibdeps)
fi
if $tests; then
  # one package for each command, in the same order (gtest and pyte are checked below)
  packages+=(tmux util-linux util-linux mount e2fsprogs ntfs-3g ntfs-3g strace valgrind attr dosfstools btrfs-progs samba smbclient lintian)
  commands+=(tmux setpriv unshare losetup mkfs.ext4 mkntfs ntfs-3g strace valgrind setfattr mkfs.fat mkfs.btrfs smbd smbclient lintian)
fi
if $bench; then
  # LATENCY=1 builds bench/delayfs.c against libfuse3; NTFS=1 mounts through ntfs-3g
  packages+=(gdu ncdu time util-linux ntfs-3g ntfs-3g)
  commands+=(gdu ncdu /usr/bin/time taskset mkntfs ntfs-3g)
fi
if $fuzz; then
  packages+=(clang libclang-rt-dev)
  commands+=(clang++ clang++)
fi
if $mingw; then
  # the posix flavour, whose C++ runtime has std::thread; its C compiler builds
  # GoogleTest from Debian's sources (googletest, checked below)
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix)
  commands+=(x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix)
fi
if $wine; then
  # wine64 runs the 64-bit programs, from outside PATH
  packages+=(wine wine64)
  commands+=(wine /usr/lib/wine/wine64)
fi

missing=()
for i in "${!commands[@]}"; do
  command -v "${commands[$i]}" >/dev/null 2>&1 || missing+=("${packages[$i]}")
done
[ -f /usr/include/libmount/libmount.h ] || missing+=(libmount-dev)
[ -f /usr/include/blkid/blkid.h ] || missing+=(libblkid-dev)
[ -f /usr/share/mime/packages/freedesktop.org.xml ] || missing+=(shared-mime-info)
[ -f /usr/include/gtest/gtest.h ] || ! $tests || missing+=(libgtest-dev)
[ -f /usr/include/fuse3/fuse.h ] || ! $bench || missing+=(libfuse3-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || ! $mingw || missing+=(googletest)
if $tests && ! /usr/bin/python3 -c 'import pyte' >/dev/null 2>&1; then
  missing+=(python3-pyte)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Please install these Debian packages first: ${missing[*]}" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
