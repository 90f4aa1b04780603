#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/shell/instance_guard.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tvx {
struct HostContext;

namespace gtk_shell {
// The pages' own origin and the asset origin (which serves only the asset scope).
inline constexpr const char* kAppScheme = "tvx-app";
inline constexpr const char* kAppOrigin = "tvx-app://app";
inline constexpr const char* kStartUrl = "tvx-app://app/index.html";
inline constexpr const char* kAssetScheme = "tvx-asset";
inline constexpr const char* kAssetOrigin = "tvx-asset://localhost";
inline constexpr const char* kInstanceName = tvx::kInstanceName;
}  // namespace gtk_shell

// The window shell. One per process; every method runs on the GTK main thread.
class GtkShell {
 public:
  // The single-instance check first: when another copy runs, our arguments and working folder
  // go to it and nothing is returned. Otherwise builds the window, loads the start page and
  // runs the set-up step. Throws when the shell cannot be built.
  static std::unique_ptr<GtkShell> start(HostContext& host, const std::vector<std::string>& argv);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the main loop until the window closes; the exit step has run when it returns.
  int run();

  GtkWindow* window() const;
  WebKitWebView* view() const;
  // Un-minimize, show, focus: what a second start does to the window.
  void raise();
  // What the pages' close button does.
  void close();
  // The window has been closed (and the exit step has run).
  bool closed() const;

  struct Impl;

 private:
  explicit GtkShell(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tvx
