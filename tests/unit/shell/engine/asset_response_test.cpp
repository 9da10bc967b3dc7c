/*
 * Checks the embedded-asset responder: content_type picks a MIME type from a path's exact
 * lowercase extension, and asset_response serves Brotli blobs from an AssetTable decompressed,
 * only for host "localhost", with a content security policy and a nosniff header. Unknown paths or
 * hosts answer 404 and an undecodable blob 500, both as plain text without headers.
 * content_security_policy appends the table's global script hash and the page's own hashes to the
 * script-src directive.
 */
#include "shell/engine/asset_response.h"

#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace quarn::shell::engine {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // Sizes the buffer for the worst case, lets the encoder write the real size back through size,
  // then trims to it.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

constexpr std::string_view page = "<!doctype html><script>1</script>";
constexpr std::string_view script = "console.log('hi')";
constexpr std::string_view csp = "default-src 'self'; script-src 'self'; style-src 'self'";

// A page, a script and a broken blob, as the embedder would hand them over.
struct Assets {
  std::vector<std::uint8_t> page_blob = compress(page);
  std::vector<std::uint8_t> script_blob = compress(script);
  // Three bytes that are not a valid Brotli stream, declared as 40 bytes once decoded; serving it
  // must fail.
  std::vector<std::uint8_t> broken_blob{1, 2, 3};
  // Entries map each path to an index into blobs, and each blob pairs compressed bytes with its
  // decompressed size.
  AssetTable table{
      .entries = {{"/index.html", 0}, {"/assets/app.js", 1}, {"/broken.css", 2}},
      .blobs = {{page_blob, page.size()}, {script_blob, script.size()}, {broken_blob, 40}},
      .global_script_hash = "'sha256-shell'",
      .page_hashes = {{"/index.html", {"'sha256-inline'"}}},
  };
};

std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  // A visible marker, so a missing header shows plainly in a failure message instead of looking
  // like an empty value.
  return "(none)";
}

TEST(AssetResponse, ContentTypesFollowTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/a.js", "text/javascript; charset=utf-8"},
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/font.woff2", "font/woff2"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/page.HTML", "application/octet-stream"},
  };
  // Only the last extension counts and case matters: ".tar.gz" and ".HTML" both fall back to
  // octet-stream, as does a path with no extension.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}

TEST(AssetResponse, FilesAreServedDecompressedWithTheirPolicy) {
  Assets assets;
  struct Case {
    std::string_view uri;
    std::string_view path;
    std::string_view body;
    std::string_view type;
    std::string_view policy;
  };
  // "/" is served as index.html with its inline hash; app.js gets only the global hash, so
  // "script-src 'self'" becomes "script-src 'self' 'sha256-shell'".
  const Case cases[] = {
      {"tolvek://localhost/", "/", page, "text/html; charset=utf-8",
       "default-src 'self'; script-src 'self' 'sha256-shell' 'sha256-inline'; style-src 'self'"},
      {"tolvek://localhost/index.html", "/index.html", page, "text/html; charset=utf-8",
       "default-src 'self'; script-src 'self' 'sha256-shell' 'sha256-inline'; style-src 'self'"},
      {"tolvek://localhost/assets/app.js", "/assets/app.js", script, "text/javascript; charset=utf-8",
       "default-src 'self'; script-src 'self' 'sha256-shell'; style-src 'self'"},
  };
  for (const auto& c : cases) {
    const auto response = asset_response(assets.table, csp, c.uri, c.path);
    EXPECT_EQ(response.status, 200u) << c.uri;
    EXPECT_EQ(response.body, c.body) << c.uri;
    EXPECT_EQ(response.content_type, c.type) << c.uri;
    EXPECT_EQ(header(response, "Content-Security-Policy"), c.policy) << c.uri;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << c.uri;
  }
}

TEST(AssetResponse, UnknownPathsOtherHostsAndBrokenBlobsAreNotServed) {
  Assets assets;
  struct Case {
    std::string_view uri;
    std::string_view path;
    unsigned status;
    std::string_view body;
  };
  // Paths match case-sensitively and the host must be exactly localhost; an empty URI or path is
  // not found, and only the broken blob gives 500.
  const Case cases[] = {
      {"tolvek://localhost/missing.js", "/missing.js", 404, "not found"},
      {"tolvek://localhost/INDEX.html", "/INDEX.html", 404, "not found"},
      {"tolvek://elsewhere/index.html", "/index.html", 404, "not found"},
      {"tolvek://localhost.example/index.html", "/index.html", 404, "not found"},
      {"", "/index.html", 404, "not found"},
      {"tolvek://localhost", "", 404, "not found"},
      {"tolvek://localhost/broken.css", "/broken.css", 500, "corrupt embedded asset"},
  };
  for (const auto& c : cases) {
    const auto response = asset_response(assets.table, csp, c.uri, c.path);
    EXPECT_EQ(response.status, c.status) << c.uri;
    EXPECT_EQ(response.body, c.body) << c.uri;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8") << c.uri;
    // Error answers carry no headers at all, not even the policy or nosniff.
    EXPECT_TRUE(response.headers.empty()) << c.uri;
  }
}

TEST(AssetResponse, ThePolicyTakesTheHashesOnlyWhereItHasAScriptSource) {
  AssetTable table;
  table.global_script_hash = "'sha256-g'";
  table.page_hashes = {{"/p.html", {"'sha256-a'", "'sha256-b'"}}};
  EXPECT_EQ(content_security_policy(table, "script-src 'self'", "/p.html"),
            "script-src 'self' 'sha256-g' 'sha256-a' 'sha256-b'");
  // A policy with no script-src is returned unchanged even though hashes exist, and an empty table
  // adds nothing.
  EXPECT_EQ(content_security_policy(table, "default-src 'self'", "/p.html"), "default-src 'self'");
  EXPECT_EQ(content_security_policy(AssetTable{}, csp, "/p.html"), csp);
}

}  // namespace
}  // namespace quarn::shell::engine
