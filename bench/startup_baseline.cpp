// The start-up baseline: the least a GTK + WebKitGTK program does to show one page from a custom scheme and
// hear from its script. Writes the same probe lines as the app.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

constexpr std::string_view page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><div id=\"root\">baseline</div><script>fetch('bench://localhost/ready', {method: 'POST', body: '{}'});"
    "</script></body></html>";

void probe(const char* marker) {
  if (const char* path = std::getenv("TOLVEK_STARTUP_PROBE"); path && *path) {
    std::ofstream(path, std::ios::app) << marker << ' ' << g_get_monotonic_time() << '\n';
  }
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path == "/ready") probe("first-command");
  const std::string_view body = path == "/ready" ? std::string_view("null") : page;
  auto* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   path == "/ready" ? "application/json" : "text/html");
  g_object_unref(stream);
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) probe("page-loaded");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 640);
  auto* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
