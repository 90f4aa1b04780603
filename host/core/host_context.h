#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/config.h"
#include "host/core/events.h"
#include "core/task_pools.h"

namespace tvx {

// Window operations a command may need; the shell fills them in (the serve shell has no
// window, so the defaults do nothing).
struct WindowControl {
  std::function<void()> raise_and_focus = [] {};
  // The native folder picker, owned by the window and titled `title`. Called from a worker
  // thread; runs the dialog on the GTK main thread and returns when it closes (nothing =
  // cancelled). Empty when the shell has no window: the platform's own picker is used.
  std::function<std::optional<std::string>(const std::string& title)> pick_folder;
  // Native save and open file dialogs, owned by the window, same threading as pick_folder.
  std::function<std::optional<std::string>(const std::string& title, const std::string& proposed)> save_file;
  std::function<std::optional<std::string>(const std::string& title)> open_file;
};

// At most one pending deep link; a newer one replaces an untaken one.
class DeepLinkSlot {
 public:
  void put(json link);
  json take();  // the pending link or null

 private:
  std::mutex mutex_;
  std::optional<json> pending_;
};

// The state every command family shares. One per process, built at start-up.
struct HostContext {
  explicit HostContext(Config cfg);

  Config config;
  // The application data folder ($APPDATA analog joined with the identifier); empty when the
  // system cannot tell.
  std::filesystem::path app_data;
  EventHub events;
  TaskPools pools;
  CommandTable commands{&pools};
  DeepLinkSlot deep_link;
  WindowControl window;
  bool started_by_autostart = false;
  // Filled in by the session family: computes the machine identifier once, in the background
  // at start so the first server call does not wait for it.
  std::function<void()> warm_up_machine_id = [] {};
  // Run when the application exits, after `tvx://exit` went out (the live helper is stopped).
  std::vector<std::function<void()>> on_exit;
  // Run before a launcher update replaces the program, after `tvx://before-update` went out
  // (the live helper is stopped and stays stopped until the program ends).
  std::vector<std::function<void()>> before_update;
  // Run when an update failed after those, before its switch: this version goes on.
  std::vector<std::function<void()>> update_abandoned;
  // Run once when the window has loaded the pages (or the serve shell listens).
  std::vector<std::function<void()>> on_ready;
  // What the desktop entry and the URL scheme start; empty = this executable.
  std::filesystem::path entry_point;
};

}  // namespace tvx
