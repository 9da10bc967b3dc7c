#pragma once

// The variables the program sets for its toolkit and its web engine: the programs it launches (the browser a link
// opens) start without them, as they would from the desktop.

#include <string>
#include <vector>

namespace quarn::shell::gtk {

// Sets the variable unless the user's environment has it already; only then is it the program's own.
void set_own_variable(const char* name, const char* value);

// The names set_own_variable set, in the order it set them.
[[nodiscard]] std::vector<std::string> own_variables();

}  // namespace quarn::shell::gtk
