#pragma once
// What the window tests share: a private X server, child processes with deadlines, and a
// driver that runs script in the shell's page while pumping the GTK main loop.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace tvx::test {

using std::chrono::milliseconds;
inline constexpr milliseconds kDeadline{30000};

// Starts Xvfb on a display number it picks itself and points DISPLAY at it. One per process.
void start_private_display();
void stop_private_display();

// Points HOME, XDG_* and TORVEX_CONFIG at folders under `root`.
void isolate_environment(const std::filesystem::path& root);

// A child process; killed (SIGKILL) if still running when the object goes away.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // The exit code (128 + signal when killed), or nothing if it is still running at the deadline.
  std::optional<int> wait(milliseconds deadline = kDeadline);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end and returns its standard output.
std::string capture(const std::vector<std::string>& argv);

// Iterates the GTK main loop until `done` holds; false at the deadline.
bool pump_until(const std::function<bool()>& done, milliseconds deadline = kDeadline);

// Runs `body` as an async function in the page and returns its result (awaited), or throws
// with the script's exception text.
nlohmann::json run_js(WebKitWebView* view, const std::string& body,
                      milliseconds deadline = kDeadline);

// Waits until the page has loaded and the shell's bridge is in place.
void wait_for_bridge(WebKitWebView* view);

// Visible top-level windows titled exactly "TORVEX" on our display.
int count_torvex_windows();

std::filesystem::path torvex_binary();

}  // namespace tvx::test
