#pragma once

// Reads the body of one command-channel request into the payload the command receives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/json_bounded.h"
#include "base/result.h"
#include "shell/interface.h"

namespace quarn::shell::engine {

// Deeper bodies are refused before anything is built from them.
inline constexpr std::size_t max_body_depth = base::max_json_depth;

inline constexpr std::string_view invalid_body_json = "invalid JSON in the IPC request body";
inline constexpr std::string_view body_too_deep = "IPC request body nests deeper than 256 levels";
static_assert(body_too_deep.ends_with(base::json_too_deep));

// Raw bytes when `raw`; otherwise the JSON value (an empty body is the empty object). A string holding an
// unpaired UTF-16 surrogate escape is no text: it becomes a binary value of `unpaired_surrogate_subtype`,
// which argument readers refuse as such. The escapes are rewritten in place, so the bytes are changed.
[[nodiscard]] Result<InvokePayload> read_ipc_body(std::span<char> body, bool raw);

}  // namespace quarn::shell::engine
