/*
 * Turns one command-channel request into a preflight, a refusal or a command with its payload. It
 * checks the method, the caller's page, origin and key, and the address and decoded path, and only
 * then reads and parses the body. It also supplies the channel's answer headers and the path
 * decoder.
 */
#include "shell/engine/ipc_request.h"

#include <fmt/format.h>

#include "shell/context.h"
#include "shell/engine/ipc_body.h"

namespace quarn::shell::engine {
namespace {

constexpr std::string_view not_own_page = "IPC request refused: not from the app's own page";
constexpr std::string_view unknown_path = "unknown IPC path";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

IpcRefusal refuse(std::string text) { return IpcRefusal{std::move(text)}; }

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two more characters: "%4" at the end fails, while "%41" gives 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

HeaderList ipc_response_headers() {
  return {{"Access-Control-Allow-Origin", std::string(app_origin)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", fmt::format("Content-Type, {}", invoke_key_header)},
          {"Cache-Control", "no-store"}};
}

IpcRequest read_ipc_request(const IpcRequestHead& head, std::string_view invoke_key, const IpcBodyReader& read_body) {
  // Answered before the key check, since a preflight carries no key header.
  if (head.method == "OPTIONS") return IpcPreflight{};
  // Only the app's own main frame carries the key; a remote page or a subframe gets nothing.
  if (!head.from_app_page || head.origin != app_origin || !head.key || *head.key != invoke_key) {
    return refuse(std::string(not_own_page));
  }
  // Checked after the key, so only the app's own page learns that the method was wrong.
  if (head.method != "POST") return refuse("IPC requests must use POST");
  if (!head.uri || !head.uri->starts_with("ipc://localhost/") || !head.path) return refuse(std::string(unknown_path));
  std::string_view path = *head.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  auto decoded = percent_decode(path);
  // A path that does not decode names no command either.
  if (!decoded || decoded->empty()) return refuse("IPC request without a command");
  // The test runs on the decoded text, so an escaped slash (%2F) is refused too.
  if (decoded->find('/') != std::string::npos) return refuse(std::string(unknown_path));

  auto body = read_body();
  if (!body) return refuse(fmt::format("failed to read the IPC request: {}", body.error()));
  // The reader returns at most one byte past the limit, enough to detect an oversized body here.
  if (body->size() > max_ipc_body) return refuse(fmt::format("IPC request body is larger than {} bytes", max_ipc_body));
  // Only an exact application/octet-stream type selects raw bytes. Any other type, or none, is
  // parsed as JSON.
  auto payload = read_ipc_body(*body, head.content_type == "application/octet-stream");
  if (!payload) return refuse(std::move(payload.error()));
  return IpcCall{std::move(*decoded), std::move(*payload)};
}

}  // namespace quarn::shell::engine
