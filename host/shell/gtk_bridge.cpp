/*
 * Connects the page in the WebKitGTK view with the host. Messages from the page arrive in
 * on_message, which carries out window operations at once and dispatches commands whose answers
 * may come later from another thread. Host events travel the other way, as small scripts run in
 * the page. Whatever touches the page from a callback goes through on_main, so
 * remember_main_thread has to run on the main thread before other threads call in.
 */
#include <string>
#include <thread>
#include <utility>

#include "host/shell/page_config.h"
#include "bridge_window_js.h"  // generated from bridge_window.js
#include "host/core/host_context.h"
#include "host/shell/bridge_message.h"
#include "host/shell/gtk_shell_impl.h"

namespace tvx::gtk_detail {
namespace {

// The signal detail in install_bridge ("::tvx") repeats this name; change both together, or
// messages no longer reach on_message.
constexpr const char* kHandlerName = "tvx";
// Read without a lock in on_main, so it must be set before other threads start using it.
std::thread::id g_main_thread;

// Invalid UTF-8 in a string is replaced instead of making dump throw.
std::string dump(const json& value) {
  // ASCII-only output is also a valid JavaScript literal (no raw U+2028/U+2029).
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Goes through GBytes so that the length is passed along and the text need not end at a NUL. The
// reply does not take over the value, so both local references are dropped here.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
}

// Returns the finished answer in the bridge's format, prefix included: "onull" for a done
// operation, "otrue" or "ofalse" for the query.
std::string window_op(GtkShell::Impl& s, const std::string& op) {
  GtkWindow* w = GTK_WINDOW(s.window);
  if (op == "minimize") {
    gtk_window_iconify(w);
  } else if (op == "toggleMaximize") {
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
  } else if (op == "close") {
    // After the answer has gone out: closing takes the page down with it.
    auto weak = s.weak_from_this();
    // The shell may be gone by the time the idle source runs, so it holds only a weak pointer, on
    // the heap because GLib passes a plain pointer; the last argument deletes it when the source
    // is removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* w2 = static_cast<std::weak_ptr<GtkShell::Impl>*>(p);
          if (auto shell = w2->lock(); shell && shell->window)
            gtk_window_close(GTK_WINDOW(shell->window));
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<GtkShell::Impl>(weak),
        [](gpointer p) { delete static_cast<std::weak_ptr<GtkShell::Impl>*>(p); });
  } else if (op == "startDrag") {
    // GTK needs the button, root position and time of the press that starts a drag. With no valid
    // press recorded nothing moves, and the answer is still "onull".
    if (s.press.valid)
      gtk_window_begin_move_drag(w, static_cast<gint>(s.press.button),
                                 static_cast<gint>(s.press.x_root),
                                 static_cast<gint>(s.press.y_root), s.press.time);
  } else if (op == "isMaximized") {
    return gtk_window_is_maximized(w) ? "otrue" : "ofalse";
  } else {
    return "ebad request";
  }
  return "onull";
}

// TRUE tells WebKit the message is handled, even when the reply is sent later; each branch
// therefore has to answer or keep a reference to the reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* s = static_cast<GtkShell::Impl*>(data);
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_string(message)) {
    answer(reply, context, bridge::kBadRequest);
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  auto parsed = bridge::parse_message(text);
  if (auto* op = std::get_if<bridge::WindowOp>(&parsed)) {
    answer(reply, context, window_op(*s, op->op));
  } else if (auto* call = std::get_if<bridge::Call>(&parsed)) {
    // The command may answer on a pool thread; the page is only touched from the main thread.
    webkit_script_message_reply_ref(reply);
    // Reply and context must survive the return from this handler. Both references are released on
    // the main thread right after the answer, so a command has to call back exactly once.
    g_object_ref(context);
    // The callback does not capture the shell, so a late answer does not depend on it. The outcome
    // is encoded on the answering thread, and only the text crosses over.
    s->host.commands.dispatch(call->name, call->args, [reply, context](Outcome out) {
      on_main([reply, context, text = bridge::encode_reply(out)] {
        answer(reply, context, text);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });
  } else {
    answer(reply, context, bridge::kBadRequest);
  }
  return TRUE;
}

// Main thread only. Without a view the script is dropped, and with no callback given its result
// and errors are ignored.
void run_in_page(GtkShell::Impl& s, const std::string& script) {
  if (!s.view) return;
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Gives the quoted form a policy's script-src expects. The hash covers the exact bytes, so one
// changed character in the script makes it stop matching.
std::string policy_hash(const std::string& script) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  // In: the room in the buffer; out: the bytes written, 32 for SHA-256.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

}  // namespace

void remember_main_thread() { g_main_thread = std::this_thread::get_id(); }

// On the main thread fn has finished when this returns, and it may overtake functions queued
// earlier; from other threads it is queued and runs later in the main loop.
void on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  // Not g_main_context_invoke: from a thread that can acquire an idle context it would run
  // the function right there, off the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Both the injected script and its hash come from here, so they agree as long as the same config
// is passed.
std::string bridge_script(const Config& config) { return with_page_config(kBridgeWindowJs, config); }

std::string bridge_script_hash(const Config& config) { return policy_hash(bridge_script(config)); }

// Injection at document start puts the bridge in place before the page's own scripts run, and in
// the top frame only. The shell must already be owned by a shared_ptr, or the weak pointer below
// is empty and events are dropped.
void install_bridge(GtkShell::Impl& s) {
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(s.host.config).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(s.content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(s.content,
                                                                              kHandlerName, nullptr))
    throw std::runtime_error("cannot register the bridge's message handler");
  g_signal_connect(s.content, "script-message-with-reply-received::tvx", G_CALLBACK(on_message),
                   &s);

  auto weak = s.weak_from_this();
  // Events may be emitted on other threads: the script text is built there, and the shell is
  // locked only on the main thread, just before use.
  s.event_sink = s.host.events.subscribe([weak](const std::string& event, const json& payload) {
    // Both values are inserted as JavaScript literals: event "x" with {"a":1} calls
    // h.__emit("x",{"a":1}). A page without the bridge object skips the call.
    std::string code = "(h=>h&&h.__emit&&h.__emit(" + dump(event) + "," + dump(payload) +
                         "))(window.__TVX_HOST__)";
    on_main([weak, code = std::move(code)] {
      if (auto shell = weak.lock()) run_in_page(*shell, code);
    });
  });
}

// Can be called again or after a partial install: a zero sink means no subscription, and a null
// content manager is skipped. Events already queued find the shell through the weak pointer or do
// nothing.
void remove_bridge(GtkShell::Impl& s) {
  if (s.event_sink) s.host.events.unsubscribe(s.event_sink);
  s.event_sink = 0;
  if (s.content) {
    g_signal_handlers_disconnect_by_data(s.content, &s);
    webkit_user_content_manager_unregister_script_message_handler(s.content, kHandlerName);
  }
}

// Sends the width and height stored in the shell, so these must be updated before the call.
void notify_resized(GtkShell::Impl& s) {
  run_in_page(s, "(h=>h&&h.__resized&&h.__resized(" +
                     dump(json{{"width", s.width}, {"height", s.height}}) +
                     "))(window.__TVX_HOST__)");
}

}  // namespace tvx::gtk_detail
