// Kept apart: the X11 headers define macros (Bool, Status...) that clash with our own names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tvx::gtk_detail {

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

}  // namespace tvx::gtk_detail
