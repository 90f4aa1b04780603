/*
 * Shows the application's pages in a WebKitGTK window and ties the life of that window to the
 * host. Start-up runs through the instance guard, GTK initialisation, build_window, the
 * host.window callbacks and run_setup; the main loop then runs until the window is destroyed. Impl
 * holds the shared state: GTK signal handlers receive it as a raw pointer and the destructor
 * disconnects them, while callbacks that may outlive it hold a weak_ptr and check it first. Work
 * from other threads reaches GTK through on_main. The exit step runs once, while the window closes
 * or after the loop ends.
 */
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "core/app_identity.h"
#include "host/core/host_context.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "host/shell/csp.h"
#include "host/shell/gtk_shell_impl.h"
#include "host/shell/navigation_rules.h"
#include "host/shell/shell.h"
#include "host/startup/setup.h"

namespace tvx {
namespace fs = std::filesystem;
using gtk_detail::on_main;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 780;
constexpr int kMinWidth = 1100;
constexpr int kMinHeight = 680;
// GdkRGBA components run from 0 to 1, so 8/255 is about 0.031. This must stay equal to the
// rgb(8,8,10) in build_window's style sheet, or window and web view show different colours before
// a page paints.
constexpr GdkRGBA kBackground = {8 / 255.0, 8 / 255.0, 10 / 255.0, 1.0};

// Runs `fn` on the main thread from a worker thread and waits for its answer (dialogs: the
// main loop keeps the window drawing while gtk_dialog_run waits).
template <typename T>
T on_main_wait(std::function<T()> fn) {
  // std::function needs a copyable callable and a promise can only be moved, so the promise sits
  // behind a shared_ptr. On the main thread itself on_main runs `fn` at once, so the wait below
  // does not block there.
  auto answer = std::make_shared<std::promise<T>>();
  auto result = answer->get_future();
  on_main([fn = std::move(fn), answer] { answer->set_value(fn()); });
  return result.get();
}

// Records each single press for a later window move; the extra double-click and triple-click
// events have other types and are skipped. Returning FALSE lets the web view handle the press as
// usual.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    s->press = {true, event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

// GTK sends configure events for moves as well as resizes, so the size is compared with the last
// one seen. Dragging a 1280x780 window elsewhere tells the page nothing; the first event differs
// from the initial 0x0 and does notify.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  if (w != s->width || h != s->height) {
    s->width = w;
    s->height = h;
    gtk_detail::notify_resized(*s);
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The pages still exist here, so they can still hear about the exit.
  static_cast<GtkShell::Impl*>(data)->exit_once();
  // FALSE lets GTK go on to destroy the window, which leads to on_destroy and the end of the main
  // loop.
  return FALSE;
}

// Runs the host's ready step after the first finished load only. Later loads, such as a page
// reload, find `ready` set and return.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  if (event != WEBKIT_LOAD_FINISHED || s->ready) return;
  s->ready = true;
  run_ready(s->host);
}

// Clearing both pointers keeps the destructor, raise and the dialogs from touching destroyed
// widgets. The loop is still null if the window goes away before run(), which is why `closed` is
// recorded too.
void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  s->window = nullptr;
  s->view = nullptr;
  s->closed = true;
  if (s->loop && g_main_loop_is_running(s->loop)) g_main_loop_quit(s->loop);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Top frame and frames alike.
  if (uri && navigation_allowed(uri, gtk_shell::kAppOrigin)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Closes the window the way a user would, so on_delete still runs the exit step. G_SOURCE_CONTINUE
// keeps the watch installed, so its id in `sources` is still valid when the destructor removes it.
gboolean on_signal(gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  if (s->window)
    gtk_window_close(GTK_WINDOW(s->window));
  return G_SOURCE_CONTINUE;
}

// Builds context, policy, bridge, view and window in that order, because the view takes its
// context and content manager at construction and cannot change them later. Handlers are connected
// before the start page is requested. `s` must stay at the same address, since the handlers keep a
// pointer to it.
void build_window(GtkShell::Impl& s) {
  auto folders = platform::known_folders();
  fs::path data_root = folders.local_app_data ? *folders.local_app_data / app::kIdentifier
                                              : fs::temp_directory_path() / app::kIdentifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_root / "webview").c_str(), "base-cache-directory",
      (data_root / "webview-cache").c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so the local one can go.
  g_object_unref(data);
  gtk_detail::register_schemes(s);
  gtk_detail::handle_downloads(s);

  ShellOrigins origins;
  origins.assets = {std::string(gtk_shell::kAssetScheme) + ":", gtk_shell::kAssetOrigin};
  origins.script_hashes = {gtk_detail::bridge_script_hash(s.host.config)};
  s.csp = build_csp(s.host.config, origins);

  s.content = webkit_user_content_manager_new();
  gtk_detail::install_bridge(s);

  WebKitSettings* settings = webkit_settings_new();
  // Lets pages start media without a click first.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Compositing on demand: with it switched off (CPU painting only) WebKit paints the
  // application screen blank once its layered content (banner, card grid) appears.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);

  // The new view has a floating reference, which the window takes over in gtk_container_add. That
  // is why the destructor unrefs the context and content manager but not the view.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                        "user-content-manager", s.content, "settings", settings,
                                        nullptr));
  g_object_unref(settings);
  webkit_web_view_set_background_color(s.view, &kBackground);
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(on_press), &s);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(s.window);
  gtk_window_set_title(w, app::kProductName);
  gtk_window_set_default_size(w, kWidth, kHeight);
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, TRUE);
  // The pages draw their own title bar.
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_role(w, "main");

  s.css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(s.css, "window { background-color: rgb(8,8,10); }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(s.window),
                                 GTK_STYLE_PROVIDER(s.css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "configure-event", G_CALLBACK(on_configure), &s);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);
  g_signal_connect(s.window, "destroy", G_CALLBACK(on_destroy), &s);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), &s);

  webkit_web_view_load_uri(s.view, gtk_shell::kStartUrl);
  gtk_widget_show_all(s.window);
  gtk_window_present(w);
}

}  // namespace

// The flag is set before run_exit, so a nested call during the exit step returns at once. Both
// on_delete and run() call this, and whichever comes first does the work.
void GtkShell::Impl::exit_once() {
  if (exited) return;
  exited = true;
  run_exit(host);
}

GtkShell::Impl::~Impl() {
  // Later second starts find no listener; the next start becomes the running copy.
  instance.reset();
  // The signal watches hold a raw pointer to this object, so they must go before it does.
  for (guint id : sources) g_source_remove(id);
  gtk_detail::remove_bridge(*this);
  // Reached with a window only when it was never closed, for example when start() throws after
  // build_window. Disconnecting first keeps on_destroy and the other handlers from running on a
  // half-destroyed object.
  if (window) {
    g_signal_handlers_disconnect_by_data(window, this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(window);
  }
  if (css) g_object_unref(css);
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
  if (loop) g_main_loop_unref(loop);
}

// With an extra authority configured (a publisher's own test or staging setup), the pages'
// media from the API host would fail in the web view, which trusts only the system's
// authorities. The host's certificate is fetched once over a connection verified against the
// configured authority and then allowed for that host alone.
void trust_configured_authority(HostContext& host, std::weak_ptr<GtkShell::Impl> weak) {
  if (host.config.ca_file.empty()) return;
  // The request may take up to 15 seconds, so it runs on a pool thread. `host` is captured by
  // reference and must outlive the job; the shell may be gone by then, hence the weak pointer.
  host.pools.post([&host, weak] {
    HttpRequest request;
    request.url = host.config.api_origin + "/";
    request.want_certificate = true;
    request.total_timeout = std::chrono::seconds(15);
    auto answer = HttpClient::shared(host.config).send(request);
    if (answer.server_certificate_pem.empty()) return;
    std::string_view origin = host.config.api_origin;
    origin.remove_prefix(std::min(origin.size(), origin.find("://") + 3));
    std::string name(origin.substr(0, origin.find_first_of(":/")));
    on_main([weak, pem = std::move(answer.server_certificate_pem), name] {
      auto shell = weak.lock();
      if (!shell || !shell->context) return;
      GError* error = nullptr;
      if (GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error)) {
        webkit_web_context_allow_tls_certificate_for_host(shell->context, cert, name.c_str());
        g_object_unref(cert);
      }
      g_clear_error(&error);
    });
  });
}

GtkShell::GtkShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() = default;

// The order matters. The main thread is remembered before the guard can call back from its own
// thread, and the guard comes before gtk_init_check so that a second start hands over without
// needing a display. If a later step throws, `impl` is released and the instance guard with it.
std::unique_ptr<GtkShell> GtkShell::start(HostContext& host, const std::vector<std::string>& argv) {
  auto impl = std::make_shared<Impl>(host);
  std::weak_ptr<Impl> weak = impl;

  gtk_detail::remember_main_thread();
  auto guard = take_instance_guard(argv, [weak, &host](platform::Handover h) {
    // Moves from the guard's thread to the main thread, where the window is raised before the new
    // arguments are acted on. A weak pointer avoids a cycle, since Impl owns the guard that stores
    // this callback.
    on_main([weak, &host, argv = std::move(h.argv)] {
      auto shell = weak.lock();
      if (!shell) return;
      shell->raise();
      take_second_start(host, argv);
    });
  });
  if (guard.handed_over) return nullptr;
  if (!guard.primary) throw std::runtime_error("single-instance guard: " + guard.error);
  impl->instance = std::move(guard.primary);

  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  g_set_prgname(app::kUrlScheme);
  g_set_application_name(app::kProductName);
  build_window(*impl);

  // The host keeps these callbacks and may call them after the shell is gone, so each captures a
  // weak pointer and none extends the shell's life.
  host.window.raise_and_focus = [weak] {
    on_main([weak] {
      if (auto shell = weak.lock()) shell->raise();
    });
  };
  trust_configured_authority(host, weak);
  // Called from a blocking-pool thread; the dialog itself must run on the main thread, where
  // gtk_dialog_run keeps the window drawing while it waits.
  host.window.pick_folder = [weak](const std::string& title) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto chosen = answer->get_future();
    on_main([weak, title, answer] {
      std::optional<std::string> folder;
      if (auto shell = weak.lock(); shell && shell->window) folder = shell->pick_folder(title);
      // Set on each path, also when the shell or window is gone, because the calling thread is
      // blocked on chosen.get(). An empty result then looks the same as a cancelled dialog.
      answer->set_value(std::move(folder));
    });
    return chosen.get();
  };
  // The backup dialogs, the same way.
  host.window.save_file = [weak](const std::string& title, const std::string& proposed) {
    return on_main_wait<std::optional<std::string>>([weak, title, proposed] {
      auto shell = weak.lock();
      return shell && shell->window ? shell->choose_file(title, proposed, true) : std::nullopt;
    });
  };
  host.window.open_file = [weak](const std::string& title) {
    return on_main_wait<std::optional<std::string>>([weak, title] {
      auto shell = weak.lock();
      return shell && shell->window ? shell->choose_file(title, {}, false) : std::nullopt;
    });
  };
  // GLib dispatches these from the main loop and not inside the signal handler itself, so
  // on_signal may call GTK.
  impl->sources.push_back(g_unix_signal_add(SIGTERM, on_signal, impl.get()));
  impl->sources.push_back(g_unix_signal_add(SIGINT, on_signal, impl.get()));

  // Runs after the host.window callbacks are set, so set-up code can already use them.
  run_setup(host, argv);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

// If the window was destroyed before this call, on_destroy had no loop to quit, and starting one
// now would never return. The exit_once call afterwards covers a window destroyed without a delete
// event.
int GtkShell::run() {
  if (!impl_->closed) {
    impl_->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(impl_->loop);
  }
  impl_->exit_once();
  return 0;
}

GtkWindow* GtkShell::window() const {
  return impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
}

WebKitWebView* GtkShell::view() const { return impl_->view; }

void GtkShell::Impl::raise() {
  if (!window) return;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_deiconify(w);
  gtk_widget_show(window);
  // With the X server's current time, window managers treat it as a fresh user request and
  // do not refuse the focus as stolen.
  gtk_window_present_with_time(w, gtk_detail::server_time(window));
}

void GtkShell::raise() { impl_->raise(); }

std::optional<std::string> GtkShell::Impl::pick_folder(const std::string& title) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  std::optional<std::string> folder;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name is null when the choice has no local path, which leaves the result empty as for a
    // cancel. GTK allocates the string, so it is copied and then freed.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return folder;
}

std::optional<std::string> GtkShell::Impl::choose_file(const std::string& title, const std::string& proposed,
                                                       bool save) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(window), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // Only saving proposes a name and asks before overwriting. The name is returned as typed; no
  // ".json" is added.
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, proposed.c_str());
  }
  // The chooser takes over the floating references of both filters, so neither is released here.
  GtkFileFilter* json_files = gtk_file_filter_new();
  gtk_file_filter_set_name(json_files, "JSON");
  gtk_file_filter_add_pattern(json_files, "*.json");
  gtk_file_chooser_add_filter(chooser, json_files);
  GtkFileFilter* all_files = gtk_file_filter_new();
  gtk_file_filter_set_name(all_files, "*");
  gtk_file_filter_add_pattern(all_files, "*");
  gtk_file_chooser_add_filter(chooser, all_files);
  std::optional<std::string> path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      path = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return path;
}

void GtkShell::close() {
  // Goes through the delete event, unlike a direct destroy, so the exit step runs while the pages
  // still exist.
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

bool GtkShell::closed() const { return impl_->closed; }

int run_gtk_shell(HostContext& host, const std::vector<std::string>& argv) {
  auto shell = GtkShell::start(host, argv);
  if (!shell) return 0;  // the running copy took our arguments
  return shell->run();
}

}  // namespace tvx
