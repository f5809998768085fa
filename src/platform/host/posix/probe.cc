#include "platform/host/posix/probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

bool SourceIsDeviceOrImage(const std::string& source, struct stat& st) {
  return StatSource(source, st) && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

std::string CachedSourceValue(const std::string& source, const char* name) {
  struct stat st {};
  if (!StatSource(source, st) || !S_ISBLK(st.st_mode)) return "";
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) != 0 || !cache) return "";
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

}  // namespace host
