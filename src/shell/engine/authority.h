#pragma once

// Decides which framework commands a page may call, from the capability and the manifests. No GTK here.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"

namespace quarn::shell::engine {

// Where a call came from.
struct CallOrigin {
  std::string window_label;
  // The page is one of the app's own (served from the embedded files).
  bool local_page = false;
};

class Authority {
 public:
  Authority(const ResolvedCapability& capability, const std::vector<PermissionManifest>& manifests);

  // Success, or the not-permitted error for this framework command ("plugin:<group>|<command>").
  [[nodiscard]] Status check(std::string_view command, const CallOrigin& origin) const;

  // The opener's scope: the address matches an allowed pattern and no denied one.
  [[nodiscard]] bool url_in_scope(std::string_view url) const;

 private:
  std::set<std::string, std::less<>> granted_;
  std::set<std::string, std::less<>> labels_;
  bool local_only_ = true;
  std::vector<std::string> allow_urls_;
  std::vector<std::string> deny_urls_;
  std::vector<PermissionManifest> manifests_;
};

// Matches a pattern whose only wildcard is '*' (any run of characters).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quarn::shell::engine
