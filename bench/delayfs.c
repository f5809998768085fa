/* delayfs: a read-only passthrough file system that waits a fixed time in
 * every lookup, getattr, readdir and getxattr, as a network share or a FUSE
 * volume does, and counts the requests the kernel sends it. SOURCE is seen at
 * MOUNTPOINT. It is bench/delayfs.py in C, so that the server is never what
 * bounds a program that asks for many things at once.
 *
 * Usage: delayfs SOURCE MOUNTPOINT [-o OPTIONS]
 *   OPTIONS, separated by commas:
 *     MS or delay=MS  the wait in milliseconds, fractional (default 1)
 *     counts=PATH     where the counts go when it is unmounted (default stderr)
 *     threads=N       threads reading requests (default 256)
 *     types=0         readdir gives no file types or inode numbers (DT_UNKNOWN),
 *                     as delayfs.py does; by default it passes them through
 *     parallel_dirops=0  the kernel sends one lookup or readdir at a time
 *                     for each directory, as with delayfs.py and any libfuse
 *                     before 3.16 (see io_writev below)
 *   other options go to libfuse as mount options (e.g. allow_other).
 * Runs in the foreground until unmounted (umount MOUNTPOINT as root, or
 * fusermount3 -u MOUNTPOINT); then it writes one line per request kind, as
 * "NAME COUNT" (lookup, getattr, getxattr, readdir, ...), then "waits N" (the
 * calls that waited), "max_waiting N" (the most calls waiting at one moment)
 * and "max_busy N" (the most requests being handled at one moment).
 *
 * Build: cc -O2 -Wall -Wextra -o delayfs delayfs.c $(pkg-config --cflags --libs fuse3) -lpthread
 *
 * The kernel keeps no entry, attribute or missing name for a moment (the
 * timeouts are 0), so every lookup and stat reaches the server. Readdirplus is
 * turned off, so a listing is answered by readdir alone, as with delayfs.py
 * (libfuse 2 has none).
 *
 * The high-level library answers the kernel's LOOKUP by calling getattr on the
 * path, so a lookup and a getattr both wait once in getattr below. The counts
 * are of the kernel's requests, read from each request's header before libfuse
 * handles it, so lookups and getattrs are counted apart all the same.
 *
 * Readdir reads the whole directory in one call and hands it to libfuse with
 * no offsets: libfuse keeps the listing and answers the kernel's further
 * READDIR requests for that open directory from it. So one listing waits once,
 * however many READDIR requests it takes, as with delayfs.py.
 *
 * The loop is its own: a fixed pool of threads each reading a request from
 * /dev/fuse and handling it. libfuse's fuse_loop_mt caps its workers at 10 by
 * default since 3.12 (-o max_threads raises it only in the 3.12 API), and its
 * pool grows one thread at a time; a fixed pool of threads blocked in read()
 * serves up to that many waits at once from the first request. The kernel has
 * one queue of requests per connection, which each reader takes from, so
 * clone_fd (one device file per thread) would add nothing here. */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static char source[PATH_MAX];
static struct timespec delay;
static int delay_on;
static int pass_types = 1;
static int parallel_dirops = 1;
static _Atomic uint64_t init_unique = UINT64_MAX;

enum { OPCODES = 64 };
static atomic_ulong requests[OPCODES + 1]; /* the last one: opcodes beyond */
static atomic_ulong waits;
static atomic_long waiting, max_waiting, busy, max_busy;

static const char *const opcode_names[OPCODES] = {
    [FUSE_LOOKUP] = "lookup",         [FUSE_FORGET] = "forget",
    [FUSE_GETATTR] = "getattr",       [FUSE_SETATTR] = "setattr",
    [FUSE_READLINK] = "readlink",     [FUSE_OPEN] = "open",
    [FUSE_READ] = "read",             [FUSE_RELEASE] = "release",
    [FUSE_STATFS] = "statfs",         [FUSE_FLUSH] = "flush",
    [FUSE_GETXATTR] = "getxattr",     [FUSE_LISTXATTR] = "listxattr",
    [FUSE_INIT] = "init",             [FUSE_OPENDIR] = "opendir",
    [FUSE_READDIR] = "readdir",       [FUSE_RELEASEDIR] = "releasedir",
    [FUSE_ACCESS] = "access",         [FUSE_INTERRUPT] = "interrupt",
    [FUSE_DESTROY] = "destroy",       [FUSE_IOCTL] = "ioctl",
    [FUSE_POLL] = "poll",             [FUSE_BATCH_FORGET] = "batch_forget",
    [FUSE_READDIRPLUS] = "readdirplus", [FUSE_LSEEK] = "lseek",
    [52] = "statx", /* FUSE_STATX, in headers of Linux 6.6 and later */
};

static void raise_to(atomic_long *max, long now)
{
    long seen = atomic_load(max);
    while (now > seen && !atomic_compare_exchange_weak(max, &seen, now))
        ;
}

static void wait_a_while(void)
{
    if (!delay_on)
        return;
    raise_to(&max_waiting, atomic_fetch_add(&waiting, 1) + 1);
    atomic_fetch_add(&waits, 1);
    struct timespec left = delay;
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
    atomic_fetch_sub(&waiting, 1);
}

static int full_path(char *out, const char *path)
{
    int n = snprintf(out, PATH_MAX, "%s%s", source, path);
    return n < 0 || n >= PATH_MAX ? -ENAMETOOLONG : 0;
}

static void *dfs_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_SPLICE_READ |
                    FUSE_CAP_SPLICE_MOVE | FUSE_CAP_SPLICE_WRITE);
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

/* Serves the kernel's lookups as well as its getattrs (see above). */
static int dfs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    char p[PATH_MAX];
    int err = full_path(p, path);
    wait_a_while();
    if (err)
        return err;
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int dfs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                       struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    char p[PATH_MAX];
    int err = full_path(p, path);
    wait_a_while();
    if (err)
        return err;
    DIR *dir = opendir(p);
    if (!dir)
        return -errno;
    struct dirent *e;
    errno = 0;
    while ((e = readdir(dir)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        if (pass_types) {
            st.st_ino = e->d_ino;
            st.st_mode = DTTOIF(e->d_type);
        }
        if (fill(buf, e->d_name, pass_types ? &st : NULL, 0, 0))
            break;
        errno = 0;
    }
    err = errno;
    closedir(dir);
    return -err;
}

static int dfs_getxattr(const char *path, const char *name, char *value, size_t size)
{
    char p[PATH_MAX];
    int err = full_path(p, path);
    wait_a_while();
    if (err)
        return err;
    ssize_t n = lgetxattr(p, name, value, size);
    return n < 0 ? -errno : (int)n;
}

static int dfs_listxattr(const char *path, char *list, size_t size)
{
    char p[PATH_MAX];
    int err = full_path(p, path);
    if (err)
        return err;
    ssize_t n = llistxattr(p, list, size);
    return n < 0 ? -errno : (int)n;
}

static int dfs_readlink(const char *path, char *buf, size_t size)
{
    char p[PATH_MAX];
    int err = full_path(p, path);
    if (err)
        return err;
    if (size == 0)
        return -EINVAL;
    ssize_t n = readlink(p, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int dfs_open(const char *path, struct fuse_file_info *fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & (O_CREAT | O_TRUNC | O_APPEND)))
        return -EROFS;
    char p[PATH_MAX];
    int err = full_path(p, path);
    if (err)
        return err;
    int fd = open(p, O_RDONLY);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int dfs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int dfs_release(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int dfs_statfs(const char *path, struct statvfs *st)
{
    char p[PATH_MAX];
    int err = full_path(p, path);
    if (err)
        return err;
    return statvfs(p, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations ops = {
    .init = dfs_init,
    .getattr = dfs_getattr,
    .readdir = dfs_readdir,
    .getxattr = dfs_getxattr,
    .listxattr = dfs_listxattr,
    .readlink = dfs_readlink,
    .open = dfs_open,
    .read = dfs_read,
    .release = dfs_release,
    .statfs = dfs_statfs,
};

/* The device is read and written through these so that the answer to the
 * kernel's INIT can say FUSE_PARALLEL_DIROPS, which libfuse before 3.16 never
 * sends, whatever the file system asks: without it the kernel lets one lookup
 * or readdir at a time reach the server for each directory (a mutex on the
 * directory's inode), and only the lookups that revalidate a name it already
 * has run in parallel. */
static ssize_t io_read(int fd, void *buf, size_t len, void *userdata)
{
    (void)userdata;
    ssize_t n = read(fd, buf, len);
    if (n >= (ssize_t)sizeof(struct fuse_in_header) && ((struct fuse_in_header *)buf)->opcode == FUSE_INIT)
        atomic_store(&init_unique, ((struct fuse_in_header *)buf)->unique);
    return n;
}

static ssize_t io_writev(int fd, struct iovec *iov, int count, void *userdata)
{
    (void)userdata;
    if (parallel_dirops && count >= 2 && iov[0].iov_len >= sizeof(struct fuse_out_header)) {
        const struct fuse_out_header *out = iov[0].iov_base;
        if (out->unique == atomic_load(&init_unique) && out->error == 0 &&
            iov[1].iov_len >= offsetof(struct fuse_init_out, flags) + sizeof(uint32_t))
            ((struct fuse_init_out *)iov[1].iov_base)->flags |= FUSE_PARALLEL_DIROPS;
    }
    return writev(fd, iov, count);
}

static void *serve(void *arg)
{
    struct fuse_session *se = arg;
    struct fuse_buf buf;
    memset(&buf, 0, sizeof buf);
    while (!fuse_session_exited(se)) {
        int res = fuse_session_receive_buf(se, &buf);
        if (res == -EINTR || res == -EAGAIN)
            continue;
        if (res <= 0) {
            /* -ENODEV: unmounted; every reader sees it */
            if (res < 0 && res != -ENODEV)
                fprintf(stderr, "delayfs: reading a request: %s\n", strerror(-res));
            fuse_session_exit(se);
            break;
        }
        if (!(buf.flags & FUSE_BUF_IS_FD) && (size_t)res >= sizeof(struct fuse_in_header)) {
            uint32_t opcode = ((const struct fuse_in_header *)buf.mem)->opcode;
            atomic_fetch_add(&requests[opcode < OPCODES ? opcode : OPCODES], 1);
        }
        raise_to(&max_busy, atomic_fetch_add(&busy, 1) + 1);
        fuse_session_process_buf(se, &buf);
        atomic_fetch_sub(&busy, 1);
    }
    free(buf.mem);
    return NULL;
}

static void usage(void)
{
    fprintf(stderr, "usage: delayfs SOURCE MOUNTPOINT [-o MS|delay=MS,counts=PATH,threads=N,types=0,parallel_dirops=0,...]\n");
    exit(2);
}

int main(int argc, char **argv)
{
    const char *positional[2];
    int npositional = 0;
    double delay_ms = 1.0;
    const char *counts_path = NULL;
    long threads = 256;
    char fuse_opts[4096] = "ro,fsname=delayfs,subtype=delayfs";

    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0) {
            if (++i == argc)
                usage();
            char *list = strdup(argv[i]), *save = NULL;
            for (char *opt = strtok_r(list, ",", &save); opt; opt = strtok_r(NULL, ",", &save)) {
                char *end;
                double ms = strtod(opt, &end);
                if (end != opt && *end == '\0')
                    delay_ms = ms;
                else if (strncmp(opt, "delay=", 6) == 0)
                    delay_ms = atof(opt + 6);
                else if (strncmp(opt, "counts=", 7) == 0)
                    counts_path = strdup(opt + 7);
                else if (strncmp(opt, "threads=", 8) == 0)
                    threads = atol(opt + 8);
                else if (strncmp(opt, "types=", 6) == 0)
                    pass_types = atoi(opt + 6) != 0;
                else if (strncmp(opt, "parallel_dirops=", 16) == 0)
                    parallel_dirops = atoi(opt + 16) != 0;
                else if (strlen(fuse_opts) + strlen(opt) + 2 < sizeof fuse_opts)
                    strcat(strcat(fuse_opts, ","), opt);
            }
            free(list);
        } else if (npositional < 2) {
            positional[npositional++] = argv[i];
        } else {
            usage();
        }
    }
    if (npositional != 2 || delay_ms < 0 || threads < 1)
        usage();
    if (!realpath(positional[0], source)) {
        perror(positional[0]);
        return 1;
    }
    if (strcmp(source, "/") == 0)
        source[0] = '\0';
    delay_on = delay_ms > 0;
    delay.tv_sec = (time_t)(delay_ms / 1000);
    delay.tv_nsec = (long)((delay_ms - delay.tv_sec * 1000.0) * 1e6);

    char *fuse_argv[] = {argv[0], "-o", fuse_opts, NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
    struct fuse *f = fuse_new(&args, &ops, sizeof ops, NULL);
    if (!f)
        return 1;
    if (fuse_mount(f, positional[1]) != 0) {
        fuse_destroy(f);
        return 1;
    }
    struct fuse_session *se = fuse_get_session(f);
    const struct fuse_custom_io io = {.read = io_read, .writev = io_writev};
    if (fuse_session_custom_io(se, &io, fuse_session_fd(se)) != 0) {
        fprintf(stderr, "delayfs: cannot hook the device\n");
        fuse_unmount(f);
        fuse_destroy(f);
        return 1;
    }
    fuse_set_signal_handlers(se);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t *pool = calloc((size_t)threads, sizeof *pool);
    long started = 0;
    for (; started < threads; started++)
        if (pthread_create(&pool[started], &attr, serve, se) != 0) {
            fprintf(stderr, "delayfs: started only %ld threads\n", started);
            break;
        }
    for (long i = 0; i < started; i++)
        pthread_join(pool[i], NULL);
    free(pool);

    fuse_remove_signal_handlers(se);
    fuse_unmount(f);
    fuse_destroy(f);

    FILE *out = counts_path ? fopen(counts_path, "w") : stderr;
    if (!out) {
        perror(counts_path);
        out = stderr;
    }
    for (int op = 0; op <= OPCODES; op++) {
        unsigned long n = atomic_load(&requests[op]);
        if (!n)
            continue;
        if (op == OPCODES)
            fprintf(out, "other %lu\n", n);
        else if (opcode_names[op])
            fprintf(out, "%s %lu\n", opcode_names[op], n);
        else
            fprintf(out, "opcode%d %lu\n", op, n);
    }
    fprintf(out, "waits %lu\nmax_waiting %ld\nmax_busy %ld\n", atomic_load(&waits), atomic_load(&max_waiting),
            atomic_load(&max_busy));
    if (out != stderr)
        fclose(out);
    return 0;
}
