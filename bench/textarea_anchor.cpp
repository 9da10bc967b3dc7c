// The anchor of the caret and typing benchmarks: a bare GTK + WebKitGTK window, the engine's default settings, whose
// page is one plain text area filling it. Clicked into, its caret blinks the way the engine's own does. Started with
// --automation (by WebKitWebDriver) a WebDriver session may read what the text area shows; keys still come from the
// X server like a user's.

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>textarea anchor</title><style>"
    "html, body { margin: 0; height: 100%; } textarea { box-sizing: border-box; width: 100%; height: 100%; }"
    "</style></head><body><textarea spellcheck=\"false\"></textarea></body></html>";

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "textarea-anchor");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  bool automated = false;
  for (int i = 1; i < argc; ++i) automated = automated || std::string_view(argv[i]) == "--automation";
  gtk_init(&argc, &argv);
  auto* context = webkit_web_context_get_default();
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "textarea anchor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 640);
  auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                       automated ? TRUE : FALSE, nullptr));
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The driver closes its browsing context this way.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
