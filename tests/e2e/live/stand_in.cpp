#include "tests/e2e/live/stand_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace tvx::test {
namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string stand_in_input(const fs::path& live_dir, uint32_t pid) {
  auto file = live_dir / ("stdin-" + std::to_string(pid) + ".log");
  return fs::exists(file) ? read_file(file) : std::string();
}

bool stand_in_received(const fs::path& live_dir, uint32_t pid, const std::string& line) {
  return wait_until(
      [&] { return stand_in_input(live_dir, pid).find(line + "\n") != std::string::npos; });
}

bool tell_stand_in(const fs::path& live_dir, uint32_t pid, const std::string& action) {
  auto fifo = live_dir / ("ctl-" + std::to_string(pid));
  if (!wait_until([&] { return fs::exists(fifo); })) return false;
  // With O_NONBLOCK the open fails at once when nobody is reading the FIFO, where a plain open for
  // writing would block.
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  std::string line = action + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

}  // namespace tvx::test
