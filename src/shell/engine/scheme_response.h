#pragma once

// One answer to a request on one of the shell's schemes, before the engine sees it. No WebKit here.

#include <string>
#include <utility>
#include <vector>

namespace quarn::shell::engine {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeResponse {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  HeaderList headers;
};

}  // namespace quarn::shell::engine
