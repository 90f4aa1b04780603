// WIN update through the overlay, from a system-wide key to the painted number, against the
// same win.add sent straight to the helper's control channel. See ./run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/live/studio_window.h"
#include "tests/e2e/live/x11_support.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/devserver_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/ws_client.h"

// Measures how long a score change takes to appear in the overlay, alternating between a real key
// press and a direct win.add call. A node child process watches the overlay page and prints a line
// with the score and the paint time; a reader thread collects these lines and main waits for the
// one with the score it expects. Each round adds one and waits for its paint before the next
// begins, so a paint can be matched to its cause by the number alone.
extern char** environ;

namespace {

using namespace tvx::test;
using nlohmann::json;

// Wall-clock time, because the result is subtracted from a time printed by another process; a
// steady clock has no zero point that both must share.
double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The overlay watcher (node + Chromium): its lines as they come.
class Watcher {
 public:
  Watcher(const std::string& script, const std::string& url) {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // The child must not keep the parent's ends: with its own copy of in[1] open, it would never
    // see its input end when the destructor closes stdin_.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> args{"node", script, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start node");
    // The child holds its own copies by now. The parent must drop out[1], or the reader's read
    // would never return 0 after the child ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      // Holds an unfinished line between reads: after "READY\nS 1" arrives, "READY" is stored and
      // "S 1" waits for the rest.
      std::string pending;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
          std::lock_guard lock(mutex_);
          lines_.push_back(pending.substr(0, nl));
        }
      }
      ::close(fd);
    });
  }
  ~Watcher() {
    ::close(stdin_);  // the watcher closes its browser and ends
    if (!wait_exit()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // Joined only once the child has been reaped, since the reader blocks in read while the pipe's
    // write end is open.
    reader_.join();
  }
  // The first line starting with `prefix` after line `from` (pumping the window meanwhile).
  std::string wait_line(const std::string& prefix, size_t& from) {
    std::string found;
    pump_until([&] {
      std::lock_guard lock(mutex_);
      // `from` belongs to the caller and moves past each line examined, so a later check looks
      // only at new lines. A match is consumed too; after a timeout the result is empty.
      for (; from < lines_.size(); ++from)
        if (lines_[from].rfind(prefix, 0) == 0) {
          found = lines_[from++];
          return true;
        }
      return false;
    }, std::chrono::milliseconds(60000));
    return found;
  }

 private:
  bool wait_exit() {
    // 500 tries of 10 ms give the child about five seconds; success also reaps it.
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::thread reader_;
  // Guards lines_, which the reader thread fills while wait_line scans it.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Picks the nearest rank without interpolating: for 10 values, q = 0.9 gives 8.1 + 0.5, cut to
// index 8, and q = 1.0 gives the largest. v must not be empty.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_bench OVERLAY_WATCH_SCRIPT PRESSES\n");
    return 2;
  }
  // At least one press, so both sample lists have a value for quantile.
  const int presses = std::max(1, std::atoi(argv[2]));
  start_private_display();
  {
    DevServer server;
    TempDir root("tvx-bench-win");
    // Streaming, as during a game: the studio's automatic connection finds the stream live.
    if (server.admin({"tiktok-start", "--user", "winbench"}) != 0) return 1;
    StudioWindow studio(server, root.path(), "winbench", TVX_LIVE_HELPER);
    // The WIN +1 key, set through the page as the WIN card does, and bound by the registry.
    studio.js("const r = await M.request('win.update', {hotkeyPlus: 'Ctrl+Alt+KeyW', currentScore: 0, maxScore: 100000});"
              "M.st.win = r.data; await M.registerHotkeys(); return null;");
    if (!studio.until_js("M.hk.registered.includes('Ctrl+Alt+KeyW')")) {
      std::fprintf(stderr, "the WIN key was not bound\n");
      return 1;
    }
    const json info = studio.js("return {overlay: M.st.overlayBase, port: M.st.info.ctrlPort, token: M.st.info.token};");
    KeyRecorder focused;  // another window has the keyboard focus, as when a game runs
    Watcher watch(argv[1], info["overlay"].get<std::string>() + "/overlay.html");
    size_t cursor = 0;
    if (watch.wait_line("READY", cursor).empty()) {
      std::fprintf(stderr, "the overlay page did not open\n");
      return 1;
    }
    tvx::live::test::WsClient direct(static_cast<uint16_t>(info["port"].get<int>()));
    if (!direct.auth(info["token"].get<std::string>())) {
      std::fprintf(stderr, "the control channel refused the token\n");
      return 1;
    }
    std::vector<double> by_key, by_channel;
    // Matches the currentScore of 0 set through the page, and must rise in step with it.
    int score = 0;
    for (int i = 0; i < 2 * presses + 4; ++i) {
      const bool key = i % 2 == 0;
      const double t0 = now_ms();
      if (key) {
        if (!press_ctrl_alt('w')) return 1;
      } else if (!direct.call("win.add", {{"delta", 1}})) {
        std::fprintf(stderr, "win.add was not answered\n");
        return 1;
      }
      ++score;
      // The space after the number keeps "S 1 " from matching a line for score 10.
      const std::string line = watch.wait_line("S " + std::to_string(score) + " ", cursor);
      if (line.empty()) {
        std::fprintf(stderr, "score %d was never painted\n", score);
        return 1;
      }
      // The paint time is the text after the last space. Since the watcher supplies it, delay in
      // reading the line here does not add to the figure.
      const double painted = std::stod(line.substr(line.rfind(' ') + 1));
      if (i >= 4) (key ? by_key : by_channel).push_back(painted - t0);  // the first two of each warm up
    }
    std::printf("presses %d each (alternating, after 2 warm-up each)\n", presses);
    std::printf("key -> handler -> win.add -> overlay painted: median %.1f ms  p90 %.1f ms  max %.1f ms\n",
                quantile(by_key, 0.5), quantile(by_key, 0.9), quantile(by_key, 1.0));
    std::printf("win.add on the control channel -> painted:    median %.1f ms  p90 %.1f ms  max %.1f ms\n",
                quantile(by_channel, 0.5), quantile(by_channel, 0.9), quantile(by_channel, 1.0));
  }
  // The block above has ended, so the window, watcher and server are destroyed before their
  // display stops.
  stop_private_display();
  return 0;
}
