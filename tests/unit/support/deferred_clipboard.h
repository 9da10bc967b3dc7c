#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/clipboard.h"

namespace quarn::testing {

// The X11 clipboard on $DISPLAY as it stands at the first use, the way the process's own is made on its first
// use: a fixture's state exists before the test points DISPLAY at a private server of its own.
class DeferredClipboard final : public platform::Clipboard {
 public:
  std::uint32_t change_count() override { return made().change_count(); }
  bool content_excluded() override { return made().content_excluded(); }
  Result<base::SecretString> read_text(std::optional<std::uint32_t> while_count) override {
    return made().read_text(while_count);
  }
  Status set_text(std::string_view text, bool exclude) override { return made().set_text(text, exclude); }
  Status clear(std::optional<std::uint32_t> while_count) override { return made().clear(while_count); }

 private:
  platform::Clipboard& made() {
    std::call_once(once_, [this] { clipboard_ = platform::make_x11_clipboard(); });
    return *clipboard_;
  }

  std::once_flag once_;
  std::shared_ptr<platform::Clipboard> clipboard_;
};

}  // namespace quarn::testing
