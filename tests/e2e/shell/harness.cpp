/*
 * Runs GTK and WebKit inside the test process on a private X server, next to child programs
 * started by fork and exec. Waits with a deadline turn the GTK main loop instead of just sleeping,
 * because page loads, script results and window events are delivered through it; they belong on
 * the thread that runs the default main context. Script calls build on that pump, and the bridge
 * check builds on script calls. Display and folders are set through environment variables, which
 * children inherit, so the display must be up before GTK opens it.
 */
#include "tests/e2e/shell/harness.h"

#include <memory>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tvx::test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// -1 means no server is running. Stopping resets it, so a second stop does nothing and no stale
// pid is signalled.
pid_t g_xvfb = -1;

// The caller must reap the returned pid. A program that cannot be executed shows up only as exit
// code 127, not as an exception.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd = -1, int keep_fd = -1) {
  // Built before the fork, since allocating memory in the child of a threaded process can
  // deadlock.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (stdout_fd >= 0) ::dup2(stdout_fd, 1);
    // A child that kept a copy of a pipe's write end would stop the reader from seeing end of
    // file.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) ::close(fd);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int decode_status(int status) {
  // Exit code 3 stays 3; death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

void start_private_display() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The descriptor must stay open in Xvfb under the very number named in its arguments. Our own
  // copy is closed next, so an Xvfb that dies early ends the read below instead of hanging it.
  g_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                  "-nolisten", "tcp", "-noreset"},
                 -1, fds[1]);
  ::close(fds[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  char ch;
  while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
}

void stop_private_display() {
  if (g_xvfb > 0) {
    ::kill(g_xvfb, SIGTERM);
    ::waitpid(g_xvfb, nullptr, 0);
    g_xvfb = -1;
  }
}

void isolate_environment(const fs::path& root) {
  const std::pair<const char*, const char*> dirs[] = {
      {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"},    {"TORVEX_REGISTRY", "registry"}};
  for (const auto& [name, sub] : dirs) {
    fs::create_directories(root / sub);
    ::setenv(name, (root / sub).c_str(), 1);
  }
  // The XDG runtime folder must be accessible to its owner alone, whatever the umask left.
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::unsetenv("TORVEX_CONFIG");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

Child::Child(const std::vector<std::string>& argv) : pid_(spawn(argv)) {}

Child::~Child() {
  // A stored status means the child was already reaped and its pid may belong to another process,
  // so it is not signalled again.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Missing the deadline leaves the child running, and the call can be repeated. Once the child has
// ended, later calls return the stored code at once.
std::optional<int> Child::wait(milliseconds deadline) {
  auto until = Clock::now() + deadline;
  while (!status_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(status);
      break;
    }
    // Checked after the poll, so a deadline of 0 still asks once whether the child has ended.
    if (Clock::now() > until) return std::nullopt;
    // Keep our own window alive while a child talks to it.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(milliseconds(5));
  }
  return status_;
}

std::string capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = spawn(argv, fds[1]);
  ::close(fds[1]);
  // The output is drained before the child is reaped; the other way round, a child that fills the
  // pipe would block forever. The exit code is dropped.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

bool pump_until(const std::function<bool()>& done, milliseconds deadline) {
  auto until = Clock::now() + deadline;
  // A periodic wake-up so a blocking iteration comes back to check the deadline.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  // The condition is tested before the deadline, so one that already holds succeeds even with no
  // time left. A slow condition can overrun the deadline, as nothing interrupts it.
  while (!done()) {
    if (Clock::now() > until) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

nlohmann::json run_js(WebKitWebView* view, const std::string& body, milliseconds deadline) {
  struct State {
    bool done = false;
    std::string json;
    std::string error;
  };
  // Shared with the callback, which may still come after a missed deadline.
  auto state = std::make_shared<State>();
  // The text is a function body, so it needs a return to yield a value. The null world name runs
  // it in the page's own world, where it sees the page's globals.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap-allocated pointer passed as user data, so it is freed on every path.
        std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(data));
        State* st = owner->get();
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          st->error = error->message;
          g_error_free(error);
        } else if (value) {
          // Undefined has no JSON form, so a script without a return yields null.
          if (jsc_value_is_undefined(value)) {
            st->json = "null";
          } else {
            char* text = jsc_value_to_json(value, 0);
            st->json = text ? text : "null";
            g_free(text);
          }
          g_object_unref(value);
        }
        st->done = true;
      },
      new std::shared_ptr<State>(state));
  if (!pump_until([&] { return state->done; }, deadline))
    throw std::runtime_error("script did not finish: " + body);
  if (!state->error.empty())
    throw std::runtime_error("script failed: " + state->error + " in: " + body.substr(0, 120));
  return nlohmann::json::parse(state->json.empty() ? "null" : state->json);
}

void wait_for_bridge(WebKitWebView* view) {
  bool ready = pump_until([&] {
    if (webkit_web_view_is_loading(view)) return false;
    try {
      return run_js(view,
                    "return document.readyState === 'complete' && !!window.__TVX_HOST__ && "
                    "!window.__TVX_HOST__.mock",
                    milliseconds(5000)) == true;
    } catch (const std::exception&) {
      // A script that fails, for instance while the page is being replaced, counts as not ready
      // and is tried again until the outer deadline.
      return false;
    }
  });
  if (!ready) throw std::runtime_error("the page did not load with the bridge");
}

int count_torvex_windows() {
  // xdotool prints one window id per line and nothing without a match, which gives 0.
  std::istringstream out(capture({"xdotool", "search", "--onlyvisible", "--name", "^TORVEX$"}));
  int n = 0;
  std::string line;
  while (std::getline(out, line))
    if (!line.empty()) ++n;
  return n;
}

fs::path torvex_binary() { return TVX_TORVEX_BINARY; }

}  // namespace tvx::test
