#pragma once

// The font stacks of a style sheet without the families the system lacks. WebKitGTK looks every family of a
// stack up through fontconfig for each face and size it lays out text in, a few milliseconds a lookup on the
// first screen, and a family that is not there draws nothing: the stacks without them render the same. No WebKit
// here.

#include <functional>
#include <string>
#include <string_view>

namespace quarn::shell::engine {

// `lacking(family)` is true for a family name the system has no font for. A stack is the value of `font-family`
// or of a custom property: a comma list of family names, quoted or not, that ends with a generic family, which
// always stays. Anything else is left as it is.
[[nodiscard]] std::string without_lacking_families(std::string_view css,
                                                   const std::function<bool(std::string_view family)>& lacking);

}  // namespace quarn::shell::engine
