/*
 * Reports mount points, free space and folder sizes, reading the system afresh on every call.
 * Failures show as empty results, zero or entries left out of a sum, not as error texts.
 * folder_size opens the top folder and walk() adds up the files below it, going from descriptor to
 * descriptor so that paths are not looked up again on the way down.
 */
#include "platform/disks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tvx::platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape_octal(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() &&
        s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      // \040 gives 0*64 + 4*8 + 0 = 32, a space. The first digit stops at 3 because \377 is 255,
      // the largest byte.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Takes over dir_fd and closes it on both ways out. The top folder is level 0, so a max_level of 0
// counts only the files directly in it.
uint64_t walk(int dir_fd, int level, int max_level) {
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  uint64_t sum = 0;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char type = e->d_type;
    // Links are not followed, which keeps the walk out of loops and other trees.
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      if (level + 1 > max_level) continue;
      int sub = ::openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) sum += walk(sub, level + 1, max_level);
      continue;
    }
    // Some file systems do not fill in d_type; those entries go on to fstatat to learn what they
    // are.
    if (type != DT_REG && type != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      sum += static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode) && level + 1 <= max_level) {
      int sub = ::openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) sum += walk(sub, level + 1, max_level);
    }
  }
  closedir(dir);
  return sum;
}

}  // namespace

std::vector<std::string> mount_points() {
  std::vector<std::string> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point ...
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount;
    if (fields >> id >> parent >> dev >> root >> mount) out.push_back(unescape_octal(mount));
  }
  return out;
}

std::optional<DiskSpace> disk_space(const std::string& mount_point) {
  struct statvfs s;
  if (::statvfs(mount_point.c_str(), &s) != 0) return std::nullopt;
  // Counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes. f_bavail leaves
  // out the blocks reserved for root.
  return DiskSpace{static_cast<uint64_t>(s.f_blocks) * s.f_frsize,
                   static_cast<uint64_t>(s.f_bavail) * s.f_frsize};
}

// The path need not exist yet: for /data/new/file with only /data present, the probe climbs to
// /data and returns that folder too.
std::optional<VolumeSpace> volume_space(const std::filesystem::path& path) {
  std::filesystem::path probe = path;
  for (;;) {
    struct stat st;
    struct statvfs s;
    if (::stat(probe.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::statvfs(probe.c_str(), &s) == 0)
      return VolumeSpace{static_cast<uint64_t>(st.st_dev),
                         static_cast<uint64_t>(s.f_bavail) * s.f_frsize, probe};
    // Stops at "/" or at a relative path that is used up.
    if (!probe.has_relative_path()) return std::nullopt;
    probe = probe.parent_path();
  }
}

uint64_t folder_size(const std::filesystem::path& folder, int max_level) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  return walk(fd, 0, max_level);
}

}  // namespace tvx::platform
