/*
 * Serves the app's embedded files. A request path is mapped to /index.html when it is empty or
 * "/", and it is looked up only for URIs under app_origin. The file is then Brotli-decoded and
 * answered with a type taken from its extension and a policy that carries the file's script
 * hashes.
 */
#include "shell/engine/asset_response.h"

#include <brotli/decode.h>
#include <fmt/format.h>

namespace quarn::shell::engine {

std::string_view content_type(std::string_view path) {
  // The extension is whatever follows the last dot anywhere in the path, and it is compared
  // case-sensitively, so both "/v1.2/app" and "INDEX.HTML" fall through to octet-stream.
  const auto dot = path.rfind('.');
  const auto ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::string content_security_policy(const AssetTable& assets, std::string_view csp, std::string_view path) {
  std::string hashes;
  if (!assets.global_script_hash.empty()) hashes += fmt::format(" {}", assets.global_script_hash);
  for (auto hash : assets.inline_hashes(path)) hashes += fmt::format(" {}", hash);
  std::string policy(csp);
  const auto at = policy.find("script-src");
  if (at == std::string::npos || hashes.empty()) return policy;
  const auto end = policy.find(';', at);
  // Hashes are placed at the end of script-src, before its ';' or at the end of the text:
  // "script-src 'self'; img-src *" with hash H becomes "script-src 'self' H; img-src *".
  policy.insert(end == std::string::npos ? policy.size() : end, hashes);
  return policy;
}

SchemeResponse asset_response(const AssetTable& assets, std::string_view csp, std::string_view uri,
                              std::string_view path) {
  std::string file = path.empty() ? "/" : std::string(path);
  if (file == "/") file = "/index.html";
  const bool own_host = uri.starts_with(fmt::format("{}/", app_origin));
  const auto* entry = own_host ? assets.find(file) : nullptr;
  if (!entry) return {404, "text/plain; charset=utf-8", "not found", {}};
  const auto& blob = assets.blobs[entry->blob];
  // The buffer holds exactly the recorded original size. If the data would need more, decoding
  // fails and the request gets a 500; a shorter result is trimmed to the size the decoder reports.
  std::string body(blob.original_size, '\0');
  std::size_t size = body.size();
  if (BrotliDecoderDecompress(blob.compressed.size(), blob.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(body.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return {500, "text/plain; charset=utf-8", "corrupt embedded asset", {}};
  }
  body.resize(size);
  return {
      200,
      std::string(content_type(file)),
      std::move(body),
      {{"Content-Security-Policy", content_security_policy(assets, csp, file)}, {"X-Content-Type-Options", "nosniff"}}};
}

}  // namespace quarn::shell::engine
