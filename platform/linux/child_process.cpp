/*
 * Runs a helper program with pipes on its three standard streams and reports its output and its
 * end through callbacks. start() makes the pipes, has the process spawned from one long-lived
 * thread and gives the child object to a detached thread running watch(), which reads both outputs
 * and finishes with on_exit. That thread holds a shared reference, so the object outlives watch().
 * mutex_ lets write() and kill() be called from other threads while watch() collects the exit
 * status.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/spawn.h"
#include "platform/portable/line_reader.h"

namespace tvx::platform {
namespace {

std::string error_text(int code) { return std::strerror(code); }

// A result of -1, from either branch, makes watch() look for the exit every 100 ms instead.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  // kill() takes and releases mutex_ itself, so it has to come before the lock here. Only the
  // input is closed, as watch() takes over out_ and err_.
  ~LinuxChild() override {
    kill();
    std::lock_guard lock(mutex_);
    if (in_ >= 0) ::close(in_);
  }

  uint32_t pid() const override { return static_cast<uint32_t>(pid_); }

  // The pipe does not block, so a full one ends the call with EAGAIN. Bytes taken before that stay
  // sent: an error does not mean that nothing arrived.
  std::optional<std::string> write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (in_ < 0 || reaped_) return error_text(EPIPE);
    while (!bytes.empty()) {
      ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error_text(errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  // The negative pid signals the whole process group, so the child's own children in it end too.
  // Holding mutex_ keeps reap() from giving up the pid between the check and the signals.
  void kill() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;  // the pid may belong to someone else by now
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  // The watcher thread: lines in order, then the exit.
  void watch(ChildEvents events, size_t max_line) {
    // Slot 0 is standard output and slot 1 standard error in lines, fds and index alike.
    LineReader lines[2] = {{false, max_line, events}, {true, max_line, events}};
    int fds[2] = {out_, err_};
    int pidfd = open_pidfd(pid_);
    bool exited = false;
    char buffer[16384];
    // Pipes and process may end in either order, so the loop goes on until both pipes are closed
    // and the exit is seen.
    while (fds[0] >= 0 || fds[1] >= 0 || !exited) {
      pollfd p[3];
      nfds_t n = 0;
      int index[2] = {-1, -1};
      for (int s = 0; s < 2; ++s)
        if (fds[s] >= 0) {
          // The poll array is packed, so index keeps each stream's place: with standard output
          // closed, standard error is p[0] and the process descriptor p[1].
          index[s] = static_cast<int>(n);
          p[n++] = {fds[s], POLLIN, 0};
        }
      int pid_slot = -1;
      if (!exited && pidfd >= 0) {
        pid_slot = static_cast<int>(n);
        p[n++] = {pidfd, POLLIN, 0};
      }
      // Without a process descriptor, look for the exit now and then.
      int rc = ::poll(p, n, pidfd >= 0 ? -1 : 100);
      // An interrupted poll goes on with revents still 0, so nothing is read this round.
      if (rc < 0 && errno != EINTR) {
        if (events.on_read_error) events.on_read_error(error_text(errno));
        break;
      }
      for (int s = 0; s < 2; ++s) {
        if (index[s] < 0 || !(p[index[s]].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = ::read(fds[s], buffer, sizeof buffer);
        if (got > 0) {
          lines[s].feed(buffer, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          if (got < 0 && events.on_read_error) events.on_read_error(error_text(errno));
          lines[s].close();
          ::close(fds[s]);
          // -1 leaves the stream out of the next poll.
          fds[s] = -1;
        }
      }
      if (!exited && (pid_slot < 0 ? true : (p[pid_slot].revents & POLLIN) != 0)) {
        exited = reap(false);
        // What it wrote before it ended is still in the pipes; a grandchild holding them open
        // must not keep us here, so read only what is there now.
        if (exited) drain(fds, lines, buffer, sizeof buffer);
      }
    }
    if (pidfd >= 0) ::close(pidfd);
    // Only the break after a failed poll arrives here without the exit; wait for it, so that
    // on_exit has a status to report.
    if (!exited) reap(true);
    std::optional<int> code;
    std::string description;
    if (WIFEXITED(status_)) {
      code = WEXITSTATUS(status_);
      description = "exit code " + std::to_string(*code);
    } else if (WIFSIGNALED(status_)) {
      // The shell's convention: SIGKILL, signal 9, gives 137.
      code = 128 + WTERMSIG(status_);
      description = std::string("ended by signal ") + strsignal(WTERMSIG(status_));
    } else {
      description = "exit unknown";
    }
    if (events.on_exit) events.on_exit(code, description);
  }

 private:
  // True once the child is gone. ECHILD counts as well, since nothing is left to wait for.
  bool reap(bool block) {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      reaped_ = true;
      status_ = status;
    }
    return reaped_;
  }

  static void drain(int fds[2], LineReader lines[2], char* buffer, size_t size) {
    for (int s = 0; s < 2; ++s) {
      if (fds[s] < 0) continue;
      ::fcntl(fds[s], F_SETFL, ::fcntl(fds[s], F_GETFL) | O_NONBLOCK);
      for (;;) {
        ssize_t got = ::read(fds[s], buffer, size);
        if (got > 0) {
          lines[s].feed(buffer, static_cast<size_t>(got));
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // An empty pipe (EAGAIN), end of file and a read error all end the reading here.
        break;
      }
      lines[s].close();
      ::close(fds[s]);
      // This is the caller's array, so watch() sees both streams closed and its loop can end.
      fds[s] = -1;
    }
  }

  const pid_t pid_;
  std::mutex mutex_;
  int in_;
  int out_;
  int err_;
  // Guarded by mutex_. Once true, the pid is neither signalled nor waited for again, and status_
  // holds the result.
  bool reaped_ = false;
  int status_ = 0;
};

// The parent-death signal fires when the *thread* that started the child ends, so children
// are started from one thread that lives as long as the launcher.
linux_detail::Spawned spawn_from_keeper(const std::vector<std::string>& argv,
                                        const linux_detail::SpawnOptions& options) {
  struct Keeper {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
  };
  // Never destroyed: its thread waits on it until the process ends.
  static Keeper* keeper = [] {
    auto* k = new Keeper;
    std::thread([k] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(k->mutex);
          k->wake.wait(lock, [k] { return !k->jobs.empty(); });
          job = std::move(k->jobs.front());
          k->jobs.pop_front();
        }
        // Runs outside the lock, so other threads can queue jobs during a spawn.
        job();
      }
    }).detach();
    return k;
  }();
  std::promise<linux_detail::Spawned> result;
  auto done = result.get_future();
  {
    std::lock_guard lock(keeper->mutex);
    // The job may refer to this frame's locals because done.get() holds the frame until the result
    // is set.
    keeper->jobs.emplace_back([&] { result.set_value(linux_detail::spawn_process(argv, options)); });
  }
  keeper->wake.notify_one();
  return done.get();
}

void ignore_broken_pipes() {
  // A child that closed its input must not end the launcher; writes then fail with EPIPE.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

std::variant<std::shared_ptr<ChildProcess>, std::string> ChildProcess::start(const ChildSpec& spec,
                                                                             ChildEvents events) {
  ignore_broken_pipes();
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these ends out of other programs started meanwhile; a stray copy of a write
  // end would hold back end of file.
  if (pipe2(in, O_CLOEXEC) != 0) return error_text(errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    // The close calls may overwrite errno, so it is kept first.
    int e = errno;
    ::close(in[0]), ::close(in[1]);
    return error_text(e);
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return error_text(e);
  }
  // Our end of its input never blocks: a helper that stops reading loses lines, not a thread.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);

  std::vector<std::string> argv{spec.program.string()};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  linux_detail::SpawnOptions options;
  options.stdin_fd = in[0];
  options.stdout_fd = out[1];
  options.stderr_fd = err[1];
  options.die_with_parent = true;
  // kill() signals the group -pid_, which needs the child to lead a group of its own.
  options.new_process_group = true;
  options.extra_env = spec.extra_env;
  // The child's ends are closed straight after the spawn, whether it worked or not: while we held
  // a write end, the matching read end would never reach end of file.
  auto spawned = spawn_from_keeper(argv, options);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (spawned.pid < 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return error_text(spawned.error);
  }
  auto child = std::make_shared<LinuxChild>(spawned.pid, in[1], out[0], err[0]);
  std::thread([child, events = std::move(events), max = spec.max_line_bytes]() mutable {
    child->watch(std::move(events), max);
  }).detach();
  return std::shared_ptr<ChildProcess>(child);
}

}  // namespace tvx::platform
