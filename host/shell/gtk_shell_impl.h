#pragma once
// Shared between the window shell's source files; nothing outside host/shell/gtk_* includes it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "host/shell/gtk_shell.h"

namespace tvx {
struct Config;

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  explicit Impl(HostContext& h) : host(h) {}
  ~Impl();

  HostContext& host;
  std::unique_ptr<platform::SingleInstance> instance;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkCssProvider* css = nullptr;
  GMainLoop* loop = nullptr;
  std::string csp;
  int event_sink = 0;
  bool exited = false;
  bool ready = false;  // the start page finished loading once
  bool closed = false;
  int width = 0;
  int height = 0;

  // The last pointer press on the page: moving the window from the page's title bar needs it.
  struct Press {
    bool valid = false;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  } press;

  std::vector<guint> sources;  // signal watches

  void exit_once();
  void raise();
  std::optional<std::string> pick_folder(const std::string& title);
  // A save (proposing `proposed`) or open file chooser; nothing when cancelled.
  std::optional<std::string> choose_file(const std::string& title, const std::string& proposed, bool save);
};

namespace gtk_detail {

// Runs `fn` on the GTK main thread: at once when called there, else from an idle source.
void on_main(std::function<void()> fn);
void remember_main_thread();

// The app origin (the embedded pages with the policy header) and the asset origin.
void register_schemes(GtkShell::Impl& s);

// Saves what the pages download into the Downloads folder, never over an existing file.
void handle_downloads(GtkShell::Impl& s);

// The injected bridge script, and its hash in policy form ('sha256-...').
std::string bridge_script(const Config& config);
std::string bridge_script_hash(const Config& config);
// Injects the bridge, answers its messages and forwards host events to the page.
void install_bridge(GtkShell::Impl& s);
void remove_bridge(GtkShell::Impl& s);
// The display server's current time for a window (GDK_CURRENT_TIME when it cannot tell).
guint32 server_time(GtkWidget* window);

// Tells the page's onResized handlers.
void notify_resized(GtkShell::Impl& s);

}  // namespace gtk_detail
}  // namespace tvx
