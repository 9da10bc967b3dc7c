#include "shell/updater/https_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace quarn::shell::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct Transfer {
  const HttpsRequest* request = nullptr;
  CURL* handle = nullptr;
  std::vector<std::uint8_t> body;
  bool started = false;
  std::string refusal;  // why the write callback ended the transfer
};

bool global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code == CURLE_OK;
}

std::string scheme_of(std::string_view url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed) return {};
  std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return {};
  std::string result(scheme);
  curl_free(scheme);
  return result;
}

// Reports the start of the body once; false when the report failed.
bool start_body(Transfer& t) {
  if (t.started) return true;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  // An exception must not cross curl's C frames.
  try {
    if (t.request->on_start) t.request->on_start(announced);
  } catch (...) {
    t.refusal = "the download's progress report failed";
    return false;
  }
  return true;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const HttpsRequest& request = *t.request;
  std::size_t bytes = size * count;
  if (!t.started) {
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      t.refusal = fmt::format("the update server answered HTTP status {} for {}", status, request.what);
      return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) > request.max_bytes) {
      t.refusal = fmt::format("{} is larger than the limit of {} bytes", request.what, request.max_bytes);
      return 0;
    }
    if (!start_body(t)) return 0;
  }
  if (bytes > request.max_bytes - t.body.size()) {
    t.refusal = fmt::format("{} is larger than the limit of {} bytes", request.what, request.max_bytes);
    return 0;
  }
  t.body.insert(t.body.end(), data, data + bytes);
  try {
    if (request.on_chunk) request.on_chunk(bytes);
  } catch (...) {
    t.refusal = "the download's progress report failed";
    return 0;
  }
  return bytes;
}

// Adds the test authority to the store that curl set up from the system's certificates.
CURLcode add_test_authority(CURL*, void* ssl_ctx, void* user) {
  const auto& file = *static_cast<const std::filesystem::path*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_file(store, file.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

long milliseconds(std::chrono::milliseconds value) { return static_cast<long>(value.count()); }

}  // namespace

bool test_authority_allowed() {
#ifdef QUARN_UPDATER_TEST_AUTHORITY
  return true;
#else
  return false;
#endif
}

Result<std::vector<std::uint8_t>> https_get(std::string_view url, const HttpsRequest& request) {
  std::string scheme = scheme_of(url);
  if (scheme.empty()) return fail(fmt::format("the address of {} is not valid", request.what));
  if (scheme != "https") {
    return fail(fmt::format("refused to fetch {} over {}: only HTTPS is allowed", request.what, scheme));
  }
  if (request.extra_ca_file && !test_authority_allowed()) {
    return fail("this build does not accept an extra certificate authority");
  }
  if (!global_init()) return fail("the HTTPS client could not start");
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("the HTTPS client could not start");
  CURL* h = handle.get();

  Transfer transfer;
  transfer.request = &request;
  transfer.handle = h;
  char error_text[CURL_ERROR_SIZE] = {};
  std::string url_text(url);
  std::string accept = fmt::format("Accept: {}", request.accept);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, accept.c_str()),
                                                                      &curl_slist_free_all);

  bool set = curl_easy_setopt(h, CURLOPT_URL, url_text.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(request.total_timeout)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count())) ==
                 CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_USERAGENT, "tolvek-quarn-updater") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (set && request.extra_ca_file) {
    set = curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_test_authority) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*request.extra_ca_file) == CURLE_OK;
  }
  if (!set) return fail("the HTTPS client could not be set up");

  CURLcode code = curl_easy_perform(h);
  if (!transfer.refusal.empty()) return fail(transfer.refusal);
  if (code != CURLE_OK) {
    std::string cause = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    switch (code) {
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
        return fail(fmt::format("the certificate of the update server is not trusted: {}", cause));
      case CURLE_OPERATION_TIMEDOUT:
        return fail(fmt::format("the update server did not deliver {} in time: {}", request.what, cause));
      case CURLE_UNSUPPORTED_PROTOCOL:
        return fail(fmt::format("refused to fetch {}: only HTTPS is allowed ({})", request.what, cause));
      default:
        return fail(fmt::format("could not fetch {}: {}", request.what, cause));
    }
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return fail(fmt::format("the update server answered HTTP status {} for {}", status, request.what));
  }
  if (!start_body(transfer)) return fail(transfer.refusal);
  return std::move(transfer.body);
}

}  // namespace quarn::shell::updater
