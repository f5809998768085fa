#include "platform/host/posix/probe.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host/files.h"

namespace host {

namespace {

// What `source` is, looked at without opening it for reading: a path on a
// file system whose server no longer answers, a FIFO or a terminal must not
// be opened (the mount table's sources are chosen by whoever mounted).
bool StatSource(const std::string& source, struct stat& st) {
  if (source.empty() || source[0] != '/') return false;
  const int fd = open(source.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  const bool known = fstat(fd, &st) == 0;
  close(fd);
  return known;
}

// `path` opened for reading without blocking, and kept only where it is a
// regular file: a FIFO, a terminal or a device opened by libblkid itself
// would block the program or never end its read. -1 otherwise, with errno
// ENOENT where there is no such file.
int OpenRegularFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  close(fd);
  errno = EINVAL;
  return -1;
}

// The cache file a configuration file names, read as libblkid reads it:
// blanks before a key are skipped, the value runs to the end of its line,
// the last CACHE_FILE= wins, and a line it does not know makes it keep its
// default. "" for the default.
std::string CacheFileOfConfig(int fd) {
  std::string named;
  FILE* f = fdopen(fd, "re");
  if (!f) {
    close(fd);
    return named;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    constexpr std::string_view key = "CACHE_FILE=";
    if (text.starts_with(key)) {
      named = text.substr(key.size());
    } else if (!text.empty() && !text.starts_with("#") && !text.starts_with("SEND_UEVENT=") &&
               !text.starts_with("EVALUATE=")) {
      named.clear();
      break;
    }
  }
  std::fclose(f);
  return named;
}

// A variable that names one of libblkid's files, where libblkid would take
// it: only for root (for other users it keeps to its own defaults).
const char* BlkidVariable(const char* name) { return getuid() == 0 ? secure_getenv(name) : nullptr; }

// libblkid's cache file, as libblkid itself would choose it (BLKID_FILE,
// else the CACHE_FILE of BLKID_CONF or /etc/blkid.conf, else its default),
// opened here as OpenRegularFile does; -1 where there is none to read. Given
// to libblkid by its descriptor, so that what is read is what was checked,
// and libblkid never opens a file name of its own choosing.
int OpenCacheFile() {
  const char* file = BlkidVariable("BLKID_FILE");
  if (file && *file) return OpenRegularFile(file);
  const char* config = BlkidVariable("BLKID_CONF");
  const int fd = OpenRegularFile(config ? config : "/etc/blkid.conf");
  if (fd < 0 && errno != ENOENT) return -1;  // a configuration that cannot be read names no cache
  const std::string named = fd < 0 ? "" : CacheFileOfConfig(fd);
  return OpenRegularFile(named.empty() ? "/run/blkid/blkid.tab" : named.c_str());
}

}  // namespace

bool SourceIsDeviceOrImage(const std::string& source, struct stat& st) {
  return StatSource(source, st) && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

std::string CachedSourceValue(const std::string& source, const char* name) {
  struct stat st {};
  if (!StatSource(source, st) || !S_ISBLK(st.st_mode)) return "";
  const int fd = OpenCacheFile();
  if (fd < 0) return "";
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  blkid_cache cache = nullptr;
  // Named explicitly, the cache is read without a look at the configuration.
  if (blkid_get_cache(&cache, path) != 0 || !cache) {
    close(fd);
    return "";
  }
  std::string found;
  // Found as the cache holds it: neither probed nor verified, so the cache is
  // not changed and giving it back writes nothing.
  if (blkid_dev dev = blkid_get_dev(cache, source.c_str(), BLKID_DEV_FIND)) {
    blkid_tag_iterate tags = blkid_tag_iterate_begin(dev);
    const char* type = nullptr;
    const char* value = nullptr;
    while (tags && blkid_tag_next(tags, &type, &value) == 0)
      if (type && value && std::string_view(type) == name) found = value;
    blkid_tag_iterate_end(tags);
  }
  blkid_put_cache(cache);
  close(fd);
  return found;
}

std::string ProbeSource(const std::string& source, const char* name) {
  struct stat seen {};
  if (!SourceIsDeviceOrImage(source, seen)) return "";
  std::string found;
  const int fd = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  struct stat st {};
  blkid_probe probe = nullptr;
  // Still what was looked at, not something put in its place since.
  if (fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
      (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) && (probe = blkid_new_probe())) {
    if (blkid_probe_set_device(probe, fd, 0, 0) == 0) {
      blkid_probe_enable_superblocks(probe, 1);
      blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
      const char* value = nullptr;
      if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, name, &value, nullptr) == 0 && value)
        found = value;
    }
    blkid_free_probe(probe);
  }
  close(fd);
  return found;
}

namespace {

// The type the probe gives the file system that a mount of `type` with an
// anonymous device number reads from its source; "" where it reads none.
// ntfs-3g mounts an image file as plain "fuse", without a subtype.
std::string_view ProbedTypeOf(const std::string& type) {
  if (type == "btrfs") return "btrfs";
  if (type == "fuseblk" || type == "fuse" || type == "fuse.ntfs-3g" || type == "fuse.ntfs") return "ntfs";
  return "";
}

}  // namespace

bool SourceIsWhatItReads(const Mount& mount) {
  struct stat st {};
  if (mount.Device == 0 || !SourceIsDeviceOrImage(mount.Source, st)) return false;
  if (major(dev_t(mount.Device)) != 0) return S_ISBLK(st.st_mode) && st.st_rdev == dev_t(mount.Device);
  const std::string_view wanted = ProbedTypeOf(mount.Type);
  if (wanted.empty()) return false;
  // The probe where the source may be read, else what the cache holds of it.
  std::string found = ProbeSource(mount.Source, "TYPE");
  if (found.empty()) found = CachedSourceValue(mount.Source, "TYPE");
  return found == wanted;
}

uint64_t BigallocClusterBytes(const Mount& mount) {
  if (mount.Type != "ext4" || !SourceIsWhatItReads(mount)) return 0;
  const int fd = open(mount.Source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  // The superblock, 1024 bytes from the start, little-endian.
  unsigned char super[1024];
  struct stat st {};
  const bool read = fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev_t(mount.Device) &&
                    pread(fd, super, sizeof super, 1024) == ssize_t(sizeof super);
  close(fd);
  if (!read) return 0;
  const auto word = [&](size_t at) {
    return uint32_t(super[at]) | uint32_t(super[at + 1]) << 8 | uint32_t(super[at + 2]) << 16 |
           uint32_t(super[at + 3]) << 24;
  };
  constexpr uint32_t Magic = 0xEF53, Bigalloc = 0x0200;
  const uint32_t logCluster = word(0x1C);
  if ((word(0x38) & 0xFFFF) != Magic || !(word(0x64) & Bigalloc) || logCluster > 20) return 0;
  return uint64_t(1024) << logCluster;
}

}  // namespace host
