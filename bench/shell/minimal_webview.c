/* The peer for the shell's start-up and memory figures: a plain WebKitGTK window of the same
 * size that loads the same index.html (from the source tree) and reports its first painted
 * frame the same way the shell benchmark does. Usage: minimal_webview FILE_URL */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_painted(GObject *source, GAsyncResult *result, gpointer data) {
  (void)data;
  JSCValue *value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  if (value) g_object_unref(value);
  printf("paint %lld\n", (long long)g_get_real_time() * 1000LL);
  fflush(stdout);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  static const char body[] =
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";
  webkit_web_view_call_async_javascript_function(view, body, -1, NULL, NULL, NULL, NULL,
                                                 on_painted, NULL);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_webview FILE_URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 780);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  GtkWidget *view = webkit_web_view_new();
  /* The shell's one rendering setting, so the figures compare the shell and not the renderer. */
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
