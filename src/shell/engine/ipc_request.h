#pragma once

// The command channel's protocol: one request on the `ipc:` scheme (method, address, headers, body) to the
// call it carries or the refusal the page gets. No WebKit here; the engine's side only gathers the parts.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "shell/engine/scheme_response.h"
#include "shell/interface.h"

namespace quarn::shell::engine {

// Larger request bodies are refused without reading them whole.
inline constexpr std::size_t max_ipc_body = 16u * 1024u * 1024u;
inline constexpr std::string_view invoke_key_header = "Tolvek-Invoke-Key";

// What the engine says of one request; an absent part is one the engine gave none of.
struct IpcRequestHead {
  std::optional<std::string_view> method;
  std::optional<std::string_view> uri;
  std::optional<std::string_view> path;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> key;
  std::optional<std::string_view> content_type;
  // The request came from a window of ours that shows one of the app's own pages.
  bool from_app_page = false;
};

// Reads the body once the head has passed: at most max_ipc_body + 1 bytes (more is refused), writable
// because the JSON reader rewrites escapes in place; or the reason it could not be read.
using IpcBodyReader = std::function<Result<std::span<char>>()>;

// The CORS preflight for the key header: answered at once, no command runs.
struct IpcPreflight {};
// Refused with this text, as the call's failure.
struct IpcRefusal {
  std::string text;
};
struct IpcCall {
  std::string command;
  InvokePayload payload;
};
using IpcRequest = std::variant<IpcPreflight, IpcRefusal, IpcCall>;

[[nodiscard]] IpcRequest read_ipc_request(const IpcRequestHead& head, std::string_view invoke_key,
                                          const IpcBodyReader& read_body);

// The headers of every answer on the channel.
[[nodiscard]] HeaderList ipc_response_headers();

// Percent-decoding of one path segment: nullopt for a broken escape or a decoded NUL.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

}  // namespace quarn::shell::engine
