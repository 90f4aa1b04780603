#pragma once
// The real tvx-live binary on its standard streams, as the launcher drives it (tests only).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tvx::live::test {

using namespace std::chrono_literals;

// This build's tvx-live, or TVX_LIVE_BINARY (a bench's peer: another build of the helper).
inline std::filesystem::path helper_binary() {
  if (const char* other = std::getenv("TVX_LIVE_BINARY"); other && *other) return other;
  return std::filesystem::path(TVX_BUILD_DIR) / "host" / "tvx-live";
}

class HelperProcess {
 public:
  // `extra_env` entries ("NAME=value") replace the inherited ones of the same name.
  HelperProcess(std::vector<std::string> args, bool parent_flag, std::vector<std::string> extra_env = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The originals go once they are duplicated. A copy of in[1] left in the child would keep its
    // own input open, so close_input could not produce an end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const auto overridden = [&](std::string_view key) { return entry.rfind(key, 0) == 0; };
      // An inherited TVX_LIVE_PARENT is dropped whatever parent_flag says, so a test gives the
      // same result when the surrounding shell has it set.
      bool skip = overridden("TVX_LIVE_PARENT=");
      for (const auto& x : extra_env) skip = skip || overridden(x.substr(0, x.find('=') + 1));
      if (!skip) env.emplace_back(*e);
    }
    if (parent_flag) env.emplace_back("TVX_LIVE_PARENT=1");
    for (auto& e : extra_env) env.push_back(std::move(e));
    std::vector<char*> envp, argv;
    // Pointers are taken only after `env` is complete, because a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), helper_binary().string());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // While the parent held this write end, reading `out_` could never reach end of file after the
    // child exits.
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot start tvx-live");
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~HelperProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) if (fd >= 0) close(fd);
  }

  void write_line(const std::string& line) {
    std::string data = line + "\n";
    // ASSERT_EQ returns from the function on failure, which is why this method has to return void.
    ASSERT_EQ(write(in_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  void close_input() {
    close(in_);
    in_ = -1;
  }

  // The next standard-output line, or nothing when none came in time.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The buffer is searched before the clock or the pipe, since one read may bring several
      // lines: after "a\nb\n" the second call returns "b" without polling.
      if (auto nl = out_buf_.find('\n'); nl != std::string::npos) {
        std::string line = out_buf_.substr(0, nl);
        out_buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
      // give up.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      out_buf_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // The exit code, or nothing when the process is still running after the wait.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the pid may be reused by the system, so the destructor must not signal it.
        exited_ = true;
        // Death by signal is reported the way shells do: SIGKILL, number 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }

  std::string error_text() {
    std::string text;
    char buf[4096];
    // Without this, read would block while the child is alive and silent. The text is what has
    // arrived so far, and each call consumes it.
    fcntl(err_, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  std::string out_buf_;
};

}  // namespace tvx::live::test
