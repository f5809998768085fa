#include "platform/host/posix/probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

// libblkid's cache is not asked, since giving it back may rewrite its file.
std::string ProbeSource(const std::string& source, const char* name) {
  if (source.empty() || source[0] != '/') return "";
  std::string found;
  const int fd = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  struct stat st {};
  blkid_probe probe = nullptr;
  if (fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) && (probe = blkid_new_probe())) {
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
