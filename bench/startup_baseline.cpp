// The start-up baseline: the least a GTK + WebKitGTK program does to show one page from a custom scheme and
// have one `ipc:` request answered, as the app's page does. Writes the same probe lines as the app, and
// "first-painted" once a frame with the answer has been drawn, "first-drawn" when the first frame that draws it
// began (the app's "notes-painted" and "notes-drawn" check, the same way).

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr std::string_view page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><div id=\"root\">baseline</div><script>fetch('ipc://localhost/ready', {method: 'POST', body: '{}'})"
    ".then((r) => r.json()).then(() => { document.getElementById('root').textContent = 'answered'; });"
    "</script></body></html>";

void probe(const char* marker, gint64 at = g_get_monotonic_time()) {
  if (const char* path = std::getenv("TOLVEK_STARTUP_PROBE"); path && *path) {
    std::ofstream(path, std::ios::app) << marker << ' ' << at << '\n';
  }
}

void finish(WebKitURISchemeRequest* request, std::string_view body, const char* type) {
  auto* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) { finish(request, page, "text/html"); }

// The app's check, run from the page's start: the answer is in the document and laid out, and the frame that
// draws it begins; the promise answers when that frame began, in ms since the epoch, once the next frame has been
// drawn too.
constexpr const char* watch =
    "(() => {"
    "  const shown = () => {"
    "    const root = document.getElementById('root');"
    "    return root && root.textContent === 'answered' && root.getClientRects().length > 0;"
    "  };"
    "  window.__TOLVEK_STARTUP_WATCH__ = new Promise((done) => {"
    "    const frame = () => requestAnimationFrame((began) => {"
    "      if (!shown()) return frame();"
    "      const drawing = performance.timeOrigin + began;"
    "      requestAnimationFrame(() => setTimeout(() => done(drawing), 0));"
    "    });"
    "    const changes = new MutationObserver(() => {"
    "      const root = document.getElementById('root');"
    "      if (!root || root.textContent !== 'answered') return;"
    "      changes.disconnect();"
    "      frame();"
    "    });"
    "    changes.observe(document, { childList: true, subtree: true });"
    "  });"
    "})();";

constexpr const char* painted = "return window.__TOLVEK_STARTUP_WATCH__;";

void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
  probe("first-command");
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  finish(request, "null", "application/json");
  probe("first-answer");
  webkit_web_view_call_async_javascript_function(
      view, painted, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        if (auto* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          const auto now = g_get_monotonic_time();
          const auto epoch_to_monotonic = now - g_get_real_time();
          probe("first-drawn", static_cast<gint64>(jsc_value_to_double(value) * 1000.0) + epoch_to_monotonic);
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
  probe("run");
  gtk_init(&argc, &argv);
  probe("gtk-ready");
  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", serve_ipc, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 640);
  auto* content = webkit_user_content_manager_new();
  auto* script = webkit_user_script_new(watch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  probe("windows-created");
  gtk_main();
  return 0;
}
