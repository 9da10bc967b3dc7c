// The start-up baseline: the least a GTK + WebKitGTK program does to show one page from a custom scheme and
// have one `ipc:` request answered, as the app's page does. Writes the same probe lines as the app, and
// "first-painted" once a frame with the answer has been drawn, "first-drawn" when the first frame that draws it
// began (the app's "notes-painted" and "notes-drawn" check, the same way).

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/startup_watch.h"

namespace {

constexpr std::string_view page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><div id=\"root\">baseline</div><script>fetch('ipc://localhost/ready', {method: 'POST', body: '{}'})"
    ".then((r) => r.json()).then(() => { document.getElementById('root').textContent = 'answered'; });"
    "</script></body></html>";

// Appends one "marker microseconds" line to the file named by TOLVEK_STARTUP_PROBE, and does
// nothing when that is unset or empty. The default `at` is taken at each call, so a marker's time
// is the moment it was probed unless a caller passes its own.
void probe(const char* marker, gint64 at = g_get_monotonic_time()) {
  if (const char* path = std::getenv("TOLVEK_STARTUP_PROBE"); path && *path) {
    std::ofstream(path, std::ios::app) << marker << ' ' << at << '\n';
  }
}

void finish(WebKitURISchemeRequest* request, std::string_view body, const char* type) {
  // No destroy function is given, so `body` must outlive the stream. Both callers pass string
  // literals.
  auto* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without this header and the CORS-enabled registration of `ipc`, the page served from `bench:`
  // could not read the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) { finish(request, page, "text/html"); }

// The app's check, the same way: the answer is in the document.
constexpr std::string_view answered =
    "document.getElementById('root')?.textContent === 'answered' && document.getElementById('root')";

// "null" is valid JSON, so the page's `r.json()` resolves. Once answered, the page's watch
// function is asked when the answer was first drawn.
void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
  probe("first-command");
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  finish(request, "null", "application/json");
  probe("first-answer");
  webkit_web_view_call_async_javascript_function(
      view, quarn::shell::gtk::startup_watch_result.data(),
      static_cast<gssize>(quarn::shell::gtk::startup_watch_result.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // On a null result the error is dropped, and neither "first-drawn" nor "first-painted" is
        // written.
        if (auto* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          // Taken before the first probe's file write, so that write does not delay the painted
          // time.
          const auto now = g_get_monotonic_time();
          // The page reports epoch milliseconds, which are converted to the monotonic microseconds
          // every other marker uses.
          probe("first-drawn", quarn::shell::gtk::epoch_ms_to_monotonic_us(jsc_value_to_double(value)));
          probe("first-painted", now);
          g_object_unref(value);
        }
      },
      nullptr);
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) probe("page-loaded");
}

}  // namespace

int main(int argc, char** argv) {
  // Probed before gtk_init, so "gtk-ready" minus "run" is GTK's start-up.
  probe("run");
  gtk_init(&argc, &argv);
  probe("gtk-ready");
  auto* context = webkit_web_context_get_default();
  // Both schemes must be registered before the load at the end of `main` requests them.
  webkit_web_context_register_uri_scheme(context, "bench", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", serve_ipc, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  // Lets the `bench:` page's fetch reach `ipc:` at all.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 640);
  auto* content = webkit_user_content_manager_new();
  const auto watch = quarn::shell::gtk::startup_watch_script(answered);
  // Injected at document start, so the watch runs before the page's own script sends its request.
  auto* script = webkit_user_script_new(watch.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps the script, so this reference can go.
  webkit_user_script_unref(script);
  auto* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  // Stamped after show_all, before the main loop starts serving the page.
  probe("windows-created");
  gtk_main();
  return 0;
}
