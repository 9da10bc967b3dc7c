#pragma once

// The app's own pages: a request path to the embedded file's type, policy and body. No WebKit here.

#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/engine/scheme_response.h"

namespace quarn::shell::engine {

// The type a file is served with, from its extension.
[[nodiscard]] std::string_view content_type(std::string_view path);

// The configured policy with the hashes of the shell's script and of the page's inline scripts in script-src.
[[nodiscard]] std::string content_security_policy(const AssetTable& assets, std::string_view csp,
                                                  std::string_view path);

// The answer to a request for `uri` (its path `path`; either empty when the engine gave none): the file,
// decompressed, with its policy; 404 for another host or an unknown path.
[[nodiscard]] SchemeResponse asset_response(const AssetTable& assets, std::string_view csp, std::string_view uri,
                                            std::string_view path);

}  // namespace quarn::shell::engine
