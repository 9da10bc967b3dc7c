#pragma once

// A clipboard whose content the test sets, recording each call in order. It stands in for the X11
// component where a test drives the monitor's schedule and rules without sleeping.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace quarn::testing {

class ScriptedClipboard final : public platform::Clipboard {
 public:
  // What a read finds: a text, or nothing readable (nullopt).
  void copy(std::optional<std::string> text, bool excluded = false) {
    text_ = std::move(text);
    excluded_ = excluded;
    ++count_;
  }

  // Back to an empty clipboard that has never changed.
  void reset() {
    text_.reset();
    excluded_ = false;
    count_ = 0;
    calls.clear();
  }

  std::uint32_t change_count() override {
    calls.emplace_back("count");
    return count_;
  }
  bool content_excluded() override {
    calls.emplace_back("excluded");
    return excluded_;
  }
  Result<base::SecretString> read_text(std::optional<std::uint32_t> while_count) override {
    calls.emplace_back("read");
    if (!text_ || (while_count && *while_count != count_)) return fail("no text");
    return base::SecretString(*text_);
  }
  Status set_text(std::string_view text, bool exclude) override {
    calls.emplace_back("set");
    copy(std::string(text), exclude);
    return {};
  }
  Status clear(std::optional<std::uint32_t> while_count) override {
    calls.emplace_back("clear");
    if (!while_count || *while_count == count_) copy(std::nullopt);
    return {};
  }

  std::vector<std::string> calls;

 private:
  std::optional<std::string> text_;
  bool excluded_ = false;
  std::uint32_t count_ = 0;
};

}  // namespace quarn::testing
