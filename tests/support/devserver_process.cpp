/*
 * Runs the devserver binary as a child process and reads its output through a pipe. start() blocks
 * until a JSON ready line arrives and takes the port and config path from it, while stop() ends
 * the child and reaps it. admin() runs the same binary as a separate short-lived process on the
 * same data folder. pid_ records whether a server is running, and port_ outlives stop() so that a
 * restart asks for the same port.
 */
#include "tests/support/devserver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tvx::test {
namespace fs = std::filesystem;
namespace {

// On success the caller owns both the read end in out_fd and the child, which it must reap. On
// failure both pipe ends are closed before the throw.
pid_t spawn_with_pipe(const std::vector<std::string>& argv, int* out_fd, bool merge_stderr) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // File actions run in the order they were added, so the duplicates onto 1 and 2 exist before the
  // original descriptors are closed.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reads would never see the end of the stream
  // after the child exits and admin() would hang.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  *out_fd = fds[0];
  return pid;
}

// Reads one line within the deadline; empty when the stream ended or time ran out.
std::string read_line(int fd, std::chrono::seconds limit) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms wait bounds how late the deadline is noticed. Reading one byte at a time leaves
    // what follows the newline in the pipe for the next reader.
    if (poll(&p, 1, 100) <= 0) continue;
    char ch;
    ssize_t n = read(fd, &ch, 1);
    if (n <= 0) break;
    if (ch == '\n') return line;
    line += ch;
  }
  return line;
}

}  // namespace

fs::path devserver_binary() { return fs::path(TVX_PROGRAMS_DIR) / "devserver" / "torvex-devserver"; }

DevServer::DevServer() { start(); }

DevServer::~DevServer() { stop(); }

fs::path DevServer::ca_file() const {
  auto cfg = nlohmann::json::parse(read_file(config_));
  return cfg.at("caFile").get<std::string>();
}

void DevServer::start() {
  if (pid_ > 0) return;
  int fd = -1;
  // port_ is 0 on the first start and holds the reported port on later ones.
  pid_ = spawn_with_pipe({devserver_binary().string(), "--data", data_.path().string(), "--port",
                          std::to_string(port_)},
                         &fd, false);
  std::string line = read_line(fd, std::chrono::seconds(60));
  // Keep the pipe's read end open in a detached reader so later output never blocks the server.
  int keep = fd;
  // The thread captures the descriptor by value and not this, so it can outlive the object. It
  // starts before the ready check, so the descriptor is closed on the failure path too.
  std::thread([keep] {
    char buf[4096];
    while (read(keep, buf, sizeof buf) > 0) {
    }
    close(keep);
  }).detach();
  auto ready = nlohmann::json::parse(line, nullptr, false);
  if (ready.is_discarded() || ready.value("event", "") != "ready") {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    stop();
    throw std::runtime_error("devserver did not become ready: " + line);
  }
  port_ = ready.at("port").get<int>();
  config_ = ready.at("config").get<std::string>();
}

void DevServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Clearing pid_ makes a second stop() do nothing, which matters because the destructor calls it
  // after an explicit stop().
  pid_ = -1;
}

int DevServer::admin(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> argv = {devserver_binary().string(), "--data", data_.path().string(),
                                   "admin"};
  argv.insert(argv.end(), args.begin(), args.end());
  int fd = -1;
  // The output is drained before waitpid(). In the other order, a child that filled the pipe would
  // block on writing while this process waited for it to exit.
  pid_t pid = spawn_with_pipe(argv, &fd, true);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tvx::test
