#include "platform/program_folders.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tvx::platform {
namespace fs = std::filesystem;

std::optional<std::string> switch_link(const fs::path& link, const fs::path& target) {
  fs::path temp = link;
  temp += ".new-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove(temp, ec);
  fs::create_symlink(target, temp, ec);
  if (ec) return ec.message();
  fs::rename(temp, link, ec);  // rename(2) replaces the old link atomically
  if (ec) {
    std::string why = ec.message();
    fs::remove(temp, ec);
    return why;
  }
  return std::nullopt;
}


int own_pid() { return static_cast<int>(::getpid()); }

bool process_running(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent has not collected it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void request_own_exit() { ::kill(::getpid(), SIGTERM); }

std::string replace_process(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(all[0].c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace tvx::platform

namespace tvx::platform {
const char* package_platform() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}
}  // namespace tvx::platform
