/* The floor for the desktop window's costs: a bare WebKitGTK window of the
 * desktop window's size, every setting at its default, that loads an empty
 * page and then idles. The page tells when its first frame is painted as the
 * program's page does, as a console line "zk-frame first <painted>
 * <navigation> <script ran>" (epoch milliseconds); with
 * ZK_PAGE_CONSOLE set, console lines go to the output, as the program's do. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body><script>const m=performance.timeOrigin+performance.now();"
    "requestAnimationFrame(()=>requestAnimationFrame(()=>console.info("
    "`zk-frame first ${Date.now()} ${performance.timeOrigin} ${m}`)))</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new();
  if (getenv("ZK_PAGE_CONSOLE") != NULL) {
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
