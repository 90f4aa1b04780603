// The real tvx-live binary on its standard streams, as the launcher drives it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/core/json.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/http_get.h"
#include "tests/unit/live-helper/ws_client.h"

extern char** environ;

namespace tvx::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path helper_binary() { return fs::path(TVX_BUILD_DIR) / "host" / "tvx-live"; }

class HelperProcess {
 public:
  HelperProcess(std::vector<std::string> args, bool parent_flag) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).rfind("TVX_LIVE_PARENT=", 0) != 0) env.emplace_back(*e);
    }
    if (parent_flag) env.emplace_back("TVX_LIVE_PARENT=1");
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), helper_binary().string());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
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
      if (auto nl = out_buf_.find('\n'); nl != std::string::npos) {
        std::string line = out_buf_.substr(0, nl);
        out_buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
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
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return std::nullopt;
  }

  std::string error_text() {
    std::string text;
    char buf[4096];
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

const std::string kToken = std::string(32, 'a') + std::string(32, '7');

TEST(HelperProcess, IsBuiltBesideTheLauncher) {
  // build/host is where `torvex` is linked; the launcher looks for the helper beside itself.
  EXPECT_TRUE(fs::exists(helper_binary()));
}

TEST(HelperProcess, RefusesToServeWhenNotStartedByTheLauncher) {
  tvx::test::TempDir dir("tvx-live-proc");
  HelperProcess p({dir.path().string()}, false);
  p.write_line("TOKEN|" + kToken);
  EXPECT_EQ(p.wait_exit(), 2);
  EXPECT_NE(p.error_text().find("TVX_LIVE_PARENT"), std::string::npos);
}

TEST(HelperProcess, RefusesToServeWithoutATokenLine) {
  tvx::test::TempDir dir("tvx-live-proc");
  {
    HelperProcess p({dir.path().string()}, true);
    p.write_line("hello");
    EXPECT_EQ(p.wait_exit(), 2);
    EXPECT_NE(p.error_text().find("TOKEN"), std::string::npos);
    EXPECT_FALSE(p.read_line(200ms));  // never announced READY
  }
  {
    HelperProcess p({dir.path().string()}, true);
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 2);
  }
  {
    HelperProcess p({}, true);  // no data folder argument
    EXPECT_EQ(p.wait_exit(), 2);
  }
}

TEST(HelperProcess, AnnouncesReadyServesAndEndsWhenInputCloses) {
  tvx::test::TempDir dir("tvx-live-proc");
  HelperProcess p({(dir.path() / "live").string()}, true);
  p.write_line("TOKEN|" + kToken);
  auto line = p.read_line();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->rfind("READY|", 0), 0u) << *line;
  const json ready = json::parse(line->substr(6));
  for (const char* key : {"ctrl", "overlay", "bridge", "bridgeOk", "overlayOk", "version"})
    EXPECT_TRUE(ready.contains(key)) << key;
  EXPECT_GT(ready["ctrl"].get<int>(), 0);
  // The overlay server serves the pages the build put beside the binary (8687, or the next
  // free port when another copy holds it).
  ASSERT_TRUE(ready["overlay"].is_number());
  EXPECT_EQ(test::http_get(ready["overlay"].get<uint16_t>(), "/feed.js").status, 200);
  EXPECT_FALSE(ready["bridgeOk"].get<bool>());

  // Lines that are not answers, and an oversized line, change nothing.
  p.write_line("KEYOK|unknown1");
  p.write_line("something else");
  p.write_line(std::string(20000, 'x'));
  test::WsClient c(static_cast<uint16_t>(ready["ctrl"].get<int>()));
  ASSERT_TRUE(c.auth(kToken));
  auto health = c.call("health");
  ASSERT_TRUE(health && (*health)["ok"].get<bool>());
  EXPECT_TRUE(fs::is_directory(dir.path() / "live"));

  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_TRUE(c.closed_by_server());
}

}  // namespace
}  // namespace tvx::live
