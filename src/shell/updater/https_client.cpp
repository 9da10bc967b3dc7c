/*
 * Fetches one URL over HTTPS into memory with libsoup, following at most five redirects and
 * enforcing TLS 1.2 or later, certificate trust, a byte cap and three timeouts. https_get checks
 * the address, then builds a private main context and a Fetch, whose run starts the session and
 * spins a loop until finish quits it. Callbacks chain on_sent, then received_headers, which either
 * follows a redirect through send or begins reading, then on_read and received until end of
 * stream. Timers and failed checks call stop, whose cancellation brings the pending callback to
 * fail_with. refusal_ keeps the first reason and decides whether run returns an error or the body.
 */
#include "shell/updater/https_client.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <libsoup/soup.h>

namespace quarn::shell::updater {
namespace {

// Counts redirects followed, not requests: the sixth Location header is refused.
constexpr int kMaxRedirects = 5;
// Each read asks for up to 64 KiB, the size of the buffer_ that the Fetch holds inline.
constexpr std::size_t kReadSize = 64 * 1024;
const char* const kProgressFailed = "the download's progress report failed";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using OwnedUri = std::unique_ptr<GUri, UriUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The session and every callback of a fetch belong to a main context of the calling thread's own, so a fetch
// never runs anything on the main loop and several threads may fetch at once.
class ThreadContext {
 public:
  // Pushing the context as thread default makes the session and async calls created afterwards
  // dispatch to it.
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  ~ThreadContext() {
    // What the session left behind (closing connections) finishes here rather than never, within a bound so
    // that a source that stays ready cannot hold the caller.
    for (int round = 0; round < 64 && g_main_context_iteration(context_, FALSE) != FALSE; ++round) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  [[nodiscard]] GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// A one-shot timer on the fetch's context; arming it again restarts it.
class Timer {
 public:
  Timer(GMainContext* context, std::function<void()> fire) : context_(context), fire_(std::move(fire)) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { disarm(); }

  void arm(std::chrono::milliseconds after) {
    disarm();
    // Zero or negative durations become 1 ms, so the timer still fires through the context instead
    // of being skipped.
    source_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(after.count(), 1)));
    g_source_set_callback(
        source_,
        [](gpointer self) -> gboolean {
          auto& timer = *static_cast<Timer*>(self);
          // Disarming before firing releases this source first, so fire_ may arm the timer again
          // without the new source being destroyed afterwards.
          timer.disarm();
          timer.fire_();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(source_, context_);
  }
  void disarm() {
    if (source_ == nullptr) return;
    // Destroying detaches the source so it cannot fire; unref drops the reference
    // g_timeout_source_new returned.
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }

 private:
  GMainContext* context_;
  std::function<void()> fire_;
  GSource* source_ = nullptr;
};

std::string certificate_problems(GTlsCertificateFlags flags) {
  // Joins one phrase per set flag in table order; UNKNOWN_CA plus EXPIRED gives "it is issued by
  // an unknown authority, it has expired", and no listed flag falls back to the generic phrase.
  static constexpr std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is issued by an unknown authority"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "it does not name the server's host"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "it uses an insecure algorithm"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
  };
  std::string text;
  for (const auto& [flag, problem] : kProblems) {
    if ((flags & flag) == 0) continue;
    if (!text.empty()) text += ", ";
    text += problem;
  }
  return text.empty() ? "it could not be checked" : text;
}

bool is_redirect(guint status) {
  // Other 3xx statuses fall through to the status check in received_headers and end as refusals.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET with its redirects, driven by the thread's own main loop.
class Fetch {
 public:
  // Each timer callback only records its message and cancels; the loop ends once the cancelled
  // operation completes. The request is held by reference, so it must outlive the Fetch, as it
  // does in https_get.
  Fetch(const HttpsRequest& request, GMainContext* context)
      : request_(request),
        loop_(g_main_loop_new(context, FALSE)),
        cancellable_(g_cancellable_new()),
        connect_timer_(context,
                       [this] {
                         stop(fmt::format("the update server did not deliver {} in time: no connection within {} ms",
                                          request_.what, request_.connect_timeout.count()));
                       }),
        total_timer_(context,
                     [this] {
                       stop(fmt::format("the update server did not deliver {} in time: not complete within {} ms",
                                        request_.what, request_.total_timeout.count()));
                     }),
        stall_timer_(context, [this] {
          stop(fmt::format("the update server did not deliver {} in time: nothing arrived for {} s", request_.what,
                           request_.stall_timeout.count()));
        }) {}
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  ~Fetch() { g_main_loop_unref(loop_); }

  Result<std::vector<std::uint8_t>> run(OwnedUri uri) {
    // No Accept-Encoding, so the size caps count the bytes that arrive and the announced length is theirs.
    session_.reset(soup_session_new_with_options("user-agent", "tolvek-quarn-updater", "timeout", 0u, nullptr));
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
    // Armed once, the total timer spans every redirect hop and the whole body.
    total_timer_.arm(request_.total_timeout);
    send(std::move(uri));
    // Blocks until finish quits the loop.
    g_main_loop_run(loop_);
    connect_timer_.disarm();
    total_timer_.disarm();
    stall_timer_.disarm();
    // Stream, message and session are dropped while the thread context still exists, so its
    // destructor can drain what they leave behind.
    stream_.reset();
    message_.reset();
    session_.reset();
    // Any refusal wins over a partly received body.
    if (!refusal_.empty()) return fail(refusal_);
    return std::move(body_);
  }

 private:
  void send(OwnedUri uri) {
    uri_ = std::move(uri);
    // Each hop gets a fresh message whose signal handlers point at this Fetch, which outlives the
    // message.
    message_.reset(soup_message_new_from_uri("GET", uri_.get()));
    // Redirects are followed here, so each one's scheme is checked before anything connects to it.
    soup_message_add_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
    std::string accept(request_.accept);
    if (!accept.empty()) {
      soup_message_headers_replace(soup_message_get_request_headers(message_.get()), "Accept", accept.c_str());
    }
    g_signal_connect(message_.get(), "network-event", G_CALLBACK(&Fetch::on_network_event), this);
    g_signal_connect(message_.get(), "accept-certificate", G_CALLBACK(&Fetch::on_accept_certificate), this);
    // connected_ resets per hop, so a failure before the new connection completes is reported as a
    // connect failure naming the new host.
    connected_ = false;
    // The stall timer counts from sending, so a server that never answers also ends the fetch.
    stall_timer_.arm(request_.stall_timeout);
    soup_session_send_async(session_.get(), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(), &Fetch::on_sent,
                            this);
  }

  // Ends the fetch with this text; the pending operation ends as cancelled and stops the loop.
  void stop(std::string text) {
    // Only the first reason is kept, so the cancellation error that follows cannot overwrite a
    // timeout's message.
    if (refusal_.empty()) refusal_ = std::move(text);
    g_cancellable_cancel(cancellable_.get());
  }

  void finish() { g_main_loop_quit(loop_); }

  void fail_with(const GError* error) {
    if (refusal_.empty()) {
      // Certificate errors recorded during the handshake take precedence over the generic error
      // text.
      if (certificate_errors_ != 0 || g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
        refusal_ = fmt::format("the certificate of the update server is not trusted: {}",
                               certificate_problems(certificate_errors_));
      } else if (!connected_) {
        refusal_ = fmt::format("could not fetch {}: Failed to connect to {} port {}: {}", request_.what,
                               g_uri_get_host(uri_.get()), port(), error->message);
      } else {
        refusal_ = fmt::format("could not fetch {}: {}", request_.what, error->message);
      }
    }
    finish();
  }

  [[nodiscard]] int port() const {
    int port = g_uri_get_port(uri_.get());
    // g_uri_get_port gives -1 when the URI names no port; 443 is used then, both in messages and
    // in the certificate identity.
    return port > 0 ? port : 443;
  }

  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer self) {
    auto& fetch = *static_cast<Fetch*>(self);
    // Any network progress counts as activity and restarts the stall timer.
    fetch.stall_timer_.arm(fetch.request_.stall_timeout);
    switch (event) {
      // The connect timer runs from name resolution until the connection is complete.
      case G_SOCKET_CLIENT_RESOLVING: fetch.connect_timer_.arm(fetch.request_.connect_timeout); break;
      case G_SOCKET_CLIENT_TLS_HANDSHAKED:
        if (G_IS_TLS_CONNECTION(connection)) {
          fetch.check_handshake(G_TLS_CONNECTION(connection));
        } else {
          // Only a TLS connection is acceptable; a plain one is stopped when this event reports
          // it.
          fetch.stop(fmt::format("could not fetch {}: the connection is not TLS", fetch.request_.what));
        }
        break;
      case G_SOCKET_CLIENT_COMPLETE:
        fetch.connect_timer_.disarm();
        fetch.connected_ = true;
        break;
      default: break;
    }
  }

  // What is wrong with the server's certificate for this request: nothing when the system store or, in test
  // builds, the extra authority vouches for it and it names the server.
  GTlsCertificateFlags problems(GTlsCertificate* peer, GTlsDatabase* system) {
    // The identity carries host and port, so verification also checks that the certificate names
    // this server.
    Owned<GSocketConnectable> identity(g_network_address_new(g_uri_get_host(uri_.get()), static_cast<guint16>(port())));
    auto verify = [&](GTlsDatabase* database) {
      return g_tls_database_verify_chain(database, peer, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                         nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    };
    // With no system database every certificate starts as unknown authority, leaving only the
    // extra authority able to accept it.
    auto found = system != nullptr ? verify(system) : G_TLS_CERTIFICATE_UNKNOWN_CA;
    // The extra authority is consulted only when the system check failed and both the request and
    // the build allow it.
    if (found == 0 || !request_.extra_ca_file || !test_authority_allowed()) return found;
    if (!authority_) {
      // The CA file is loaded once per Fetch on first need; an unreadable file leaves the system
      // result standing.
      authority_.reset(g_tls_file_database_new(request_.extra_ca_file->c_str(), nullptr));
      if (!authority_) return found;
    }
    // Success against the extra authority clears every flag; failure reports the system's flags,
    // not the authority's.
    return verify(authority_.get()) == 0 ? static_cast<GTlsCertificateFlags>(0) : found;
  }

  // The handshake asks only about a certificate the system store refused.
  static gboolean on_accept_certificate(SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags errors,
                                        gpointer self) {
    auto& fetch = *static_cast<Fetch*>(self);
    // Recording the errors first lets fail_with describe them if the certificate is refused.
    fetch.certificate_errors_ = errors;
    if (!fetch.request_.extra_ca_file || !test_authority_allowed()) return FALSE;
    // Passing no system database checks only the extra authority, since the system store has
    // already refused this certificate.
    fetch.certificate_errors_ = fetch.problems(peer, nullptr);
    return fetch.certificate_errors_ == 0 ? TRUE : FALSE;
  }

  // Every connection's certificate is checked against this request's trust once the handshake is done, since
  // a resumed TLS session skips the handshake's own check and may come from a request that trusted more.
  void check_handshake(GTlsConnection* connection) {
    GTlsProtocolVersion version = g_tls_connection_get_protocol_version(connection);
    // SSL 3.0, TLS 1.0 and TLS 1.1 are stopped; any other version goes on to the certificate
    // check.
    if (version == G_TLS_PROTOCOL_VERSION_SSL_3_0 || version == G_TLS_PROTOCOL_VERSION_TLS_1_0 ||
        version == G_TLS_PROTOCOL_VERSION_TLS_1_1) {
      return stop(fmt::format("could not fetch {}: the update server does not speak TLS 1.2 or later", request_.what));
    }
    GTlsCertificate* peer = g_tls_connection_get_peer_certificate(connection);
    // g_tls_backend_get_default_database returns a new reference, which Owned releases.
    Owned<GTlsDatabase> system(g_tls_backend_get_default_database(g_tls_backend_get_default()));
    // A connection without a peer certificate is treated as uncheckable.
    certificate_errors_ = peer != nullptr ? problems(peer, system.get()) : G_TLS_CERTIFICATE_GENERIC_ERROR;
    if (certificate_errors_ != 0) {
      stop(fmt::format("the certificate of the update server is not trusted: {}",
                       certificate_problems(certificate_errors_)));
    }
  }

  static void on_sent(GObject* session, GAsyncResult* result, gpointer self) {
    auto& fetch = *static_cast<Fetch*>(self);
    GError* raw = nullptr;
    // The stream is non-null on success; on failure raw receives the error, which OwnedError
    // frees.
    fetch.stream_.reset(soup_session_send_finish(SOUP_SESSION(session), result, &raw));
    OwnedError error(raw);
    if (!fetch.stream_) return fetch.fail_with(error.get());
    fetch.received_headers();
  }

  void received_headers() {
    guint status = soup_message_get_status(message_.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    const char* location = soup_message_headers_get_one(headers, "Location");
    // A redirect carrying a Location is followed before the status check, so its body is never
    // read; one without a Location ends as a status refusal.
    if (is_redirect(status) && location != nullptr) return follow(location);
    if (status != 200) {
      refusal_ = fmt::format("the update server answered HTTP status {} for {}", status, request_.what);
      return finish();
    }
    std::optional<std::uint64_t> announced;
    // Only a Content-Length response announces a size; chunked or close-delimited bodies leave
    // announced empty and rely on the cap checked per read.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      announced = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    }
    // An announced length above the cap ends the fetch before any body byte is read.
    if (announced && *announced > request_.max_bytes) {
      refusal_ = fmt::format("{} is larger than the limit of {} bytes", request_.what, request_.max_bytes);
      return finish();
    }
    // An exception must not cross GLib's C frames.
    try {
      // on_start learns the announced length, or nullopt when it is unknown.
      if (request_.on_start) request_.on_start(announced);
    } catch (...) {
      refusal_ = kProgressFailed;
      return finish();
    }
    read_more();
  }

  void follow(const char* location) {
    GError* raw = nullptr;
    OwnedUri next(g_uri_parse_relative(uri_.get(), location, G_URI_FLAGS_NONE, &raw));
    OwnedError error(raw);
    // The previous response's stream is dropped before the next request goes out.
    stream_.reset();
    if (!next) {
      refusal_ = fmt::format("could not fetch {}: the server redirected it to an invalid address", request_.what);
      return finish();
    }
    // Checking the resolved scheme here refuses a redirect to plain HTTP before anything connects
    // to the new address.
    if (g_ascii_strcasecmp(g_uri_get_scheme(next.get()), "https") != 0) {
      refusal_ = fmt::format("refused to fetch {} over {}: only HTTPS is allowed", request_.what,
                             g_uri_get_scheme(next.get()));
      return finish();
    }
    // With redirects_ starting at 0, the fifth redirect still passes and the sixth fails.
    if (++redirects_ > kMaxRedirects) {
      refusal_ = fmt::format("could not fetch {}: more than {} redirects", request_.what, kMaxRedirects);
      return finish();
    }
    send(std::move(next));
  }

  void read_more() {
    g_input_stream_read_async(stream_.get(), buffer_.data(), buffer_.size(), G_PRIORITY_DEFAULT, cancellable_.get(),
                              &Fetch::on_read, this);
  }

  static void on_read(GObject* stream, GAsyncResult* result, gpointer self) {
    auto& fetch = *static_cast<Fetch*>(self);
    GError* raw = nullptr;
    gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &raw);
    OwnedError error(raw);
    if (count < 0) return fetch.fail_with(error.get());
    // A zero count is end of stream, so the loop quits with the body collected so far.
    if (count == 0) return fetch.finish();
    fetch.received(static_cast<std::size_t>(count));
  }

  void received(std::size_t count) {
    stall_timer_.arm(request_.stall_timeout);
    // Written as a subtraction because body_ never exceeds max_bytes, so it cannot wrap, while
    // body_.size() + count could; with a cap of 100, 90 bytes held and 20 arriving, 20 > 10
    // refuses.
    if (count > request_.max_bytes - body_.size()) {
      refusal_ = fmt::format("{} is larger than the limit of {} bytes", request_.what, request_.max_bytes);
      return finish();
    }
    // Only the first count bytes of the buffer are fresh; the rest is left over from earlier
    // reads.
    body_.insert(body_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    try {
      // on_chunk hears each chunk's size after the bytes have been appended.
      if (request_.on_chunk) request_.on_chunk(count);
    } catch (...) {
      refusal_ = kProgressFailed;
      return finish();
    }
    read_more();
  }

  const HttpsRequest& request_;
  GMainLoop* loop_;
  Owned<GCancellable> cancellable_;
  Owned<SoupSession> session_;
  Owned<GTlsDatabase> authority_;  // the test authority, read on first use
  Owned<SoupMessage> message_;
  Owned<GInputStream> stream_;
  OwnedUri uri_;
  Timer connect_timer_;
  Timer total_timer_;
  Timer stall_timer_;
  bool connected_ = false;
  // Flags from the latest certificate check, zero when nothing is wrong; fail_with uses them to
  // choose its message.
  GTlsCertificateFlags certificate_errors_ = static_cast<GTlsCertificateFlags>(0);
  int redirects_ = 0;
  std::string refusal_;  // why the fetch ended without a body
  std::vector<std::uint8_t> body_;
  std::array<std::uint8_t, kReadSize> buffer_{};
};

}  // namespace

// Decided at compile time by QUARN_UPDATER_TEST_AUTHORITY, so only builds defining it can trust an
// extra authority.
bool test_authority_allowed() {
#ifdef QUARN_UPDATER_TEST_AUTHORITY
  return true;
#else
  return false;
#endif
}

Result<std::vector<std::uint8_t>> https_get(std::string_view url, const HttpsRequest& request) {
  std::string text(url);
  OwnedUri uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  // The URL must parse and name a non-empty host.
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
    return fail(fmt::format("the address of {} is not valid", request.what));
  }
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") != 0) {
    return fail(
        fmt::format("refused to fetch {} over {}: only HTTPS is allowed", request.what, g_uri_get_scheme(uri.get())));
  }
  // An extra authority in a build that cannot honour it fails outright instead of quietly falling
  // back to the system store alone.
  if (request.extra_ca_file && !test_authority_allowed()) {
    return fail("this build does not accept an extra certificate authority");
  }
  // The context is declared before the Fetch so it is destroyed after it, draining the session's
  // leftovers once the Fetch is gone.
  ThreadContext context;
  Fetch fetch(request, context.get());
  return fetch.run(std::move(uri));
}

}  // namespace quarn::shell::updater
