// The floor: the least a walk that tells what tav tells of a tree must do, on
// one thread. Each directory is listed (getdents64), then each entry is
// stat'd (statx, links not followed) and its stored attributes are read
// (getxattrat of user.DOSATTRIB, or lgetxattr by path on kernels before
// 6.13); the directories of the same file system are then walked the same
// way. It prints the files, directories and bytes it found.
// Usage: floor DIRECTORY [ATTRIBUTE]   (ATTRIBUTE: default user.DOSATTRIB;
// system.ntfs_attrib for an NTFS volume through ntfs-3g)
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/types.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

struct xattr_args {
  __u64 value __attribute__((aligned(8)));
  __u32 size;
  __u32 flags;
};

static const char* attribute = "user.DOSATTRIB";
static int have_xattrat = 1;
static unsigned long long files, directories, bytes;

struct walk_buffer {
  char listing[65536];
  char path[PATH_MAX];
};

static void read_stored(int fd, const char* name, const char* path) {
  char value[256];
  if (have_xattrat) {
    struct xattr_args args = {(uintptr_t)value, sizeof value, 0};
    if (syscall(SYS_getxattrat, fd, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args) >= 0 || errno != ENOSYS)
      return;
    have_xattrat = 0;
  }
  lgetxattr(path, attribute, value, sizeof value);
}

static void walk(int fd, const char* path, uint64_t mount, struct walk_buffer* buffer) {
  size_t count = 0, room = 0;
  char** subdirectories = NULL;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer->listing, sizeof buffer->listing);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const struct dirent64* d = (const struct dirent64*)(buffer->listing + at);
      at += d->d_reclen;
      if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
      struct statx st;
      if (statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_MNT_ID, &st) != 0)
        continue;
      snprintf(buffer->path, sizeof buffer->path, "%s/%s", path, d->d_name);
      read_stored(fd, d->d_name, buffer->path);
      if (S_ISDIR(st.stx_mode)) {
        ++directories;
        if (st.stx_mnt_id != mount) continue;
        if (count == room) {
          room = room ? 2 * room : 16;
          subdirectories = realloc(subdirectories, room * sizeof *subdirectories);
        }
        subdirectories[count++] = strdup(buffer->path);
      } else {
        ++files;
        if (S_ISREG(st.stx_mode)) bytes += st.stx_size;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const char* name = subdirectories[i] + strlen(path) + 1;
    const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) walk(child, subdirectories[i], mount, buffer);
    free(subdirectories[i]);
  }
  free(subdirectories);
  close(fd);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: floor DIRECTORY [ATTRIBUTE]\n");
    return 2;
  }
  if (argc == 3) attribute = argv[2];
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct statx st;
  if (fd < 0 || statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  struct walk_buffer* buffer = malloc(sizeof *buffer);
  walk(fd, argv[1], st.stx_mnt_id, buffer);
  free(buffer);
  printf("%llu files, %llu directories, %llu bytes\n", files, directories, bytes);
  return 0;
}
