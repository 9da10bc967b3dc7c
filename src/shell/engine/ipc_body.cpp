#include "shell/engine/ipc_body.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/json_bounded.h"
#include "base/json_wipe.h"

namespace quarn::shell::engine {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> unicode_escape(std::span<const char> body, std::size_t at) {
  if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(body[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low(unsigned unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// The JSON reader refuses the whole body for an unpaired surrogate escape, which a page's text can hold. Each
// one is rewritten to U+FFFD in place (the same six bytes), and the answer lists, by their position among all
// string tokens (keys included), the strings that held one.
std::vector<std::size_t> mend_unpaired_surrogates(std::span<char> body) {
  std::vector<std::size_t> marked;
  std::size_t ordinal = 0;
  std::size_t at = 0;
  while (at < body.size()) {
    if (body[at] != '"') {
      ++at;
      continue;
    }
    bool unpaired = false;
    for (++at; at < body.size() && body[at] != '"';) {
      if (body[at] != '\\') {
        ++at;
        continue;
      }
      const auto unit = unicode_escape(body, at);
      if (!unit) {
        at += 2;
        continue;
      }
      if (is_high(*unit)) {
        const auto next = unicode_escape(body, at + 6);
        if (next && is_low(*next)) {
          at += 12;
          continue;
        }
      }
      if (is_high(*unit) || is_low(*unit)) {
        const std::string_view replacement = "\\ufffd";
        std::copy(replacement.begin(), replacement.end(), body.begin() + static_cast<std::ptrdiff_t>(at));
        unpaired = true;
      }
      at += 6;
    }
    ++at;
    if (unpaired) marked.push_back(ordinal);
    ++ordinal;
  }
  return marked;
}

// The shared bounded builder, with the strings that held an unpaired surrogate turned into marked bytes.
class BodyBuilder final : public base::BoundedJsonBuilder<Json> {
 public:
  explicit BodyBuilder(std::vector<std::size_t> unpaired) : unpaired_(std::move(unpaired)) {}

  bool string(string_t& value) override {
    if (!next_string_unpaired()) return add(Json(std::move(value)));
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    base::wipe_bytes(value.data(), value.capacity());
    return add(Json::binary(std::move(bytes), unpaired_surrogate_subtype));
  }
  bool key(string_t& value) override {
    next_string_unpaired();
    return BoundedJsonBuilder::key(value);
  }

 private:
  bool next_string_unpaired() {
    const bool unpaired = next_unpaired_ < unpaired_.size() && unpaired_[next_unpaired_] == strings_seen_;
    if (unpaired) ++next_unpaired_;
    ++strings_seen_;
    return unpaired;
  }

  std::vector<std::size_t> unpaired_;
  std::size_t next_unpaired_ = 0;
  std::size_t strings_seen_ = 0;
};

}  // namespace

Result<InvokePayload> read_ipc_body(std::span<char> body, bool raw) {
  if (raw) return InvokePayload(RawBytes{std::vector<std::uint8_t>(body.begin(), body.end())});
  if (body.empty()) return InvokePayload(Json::object());
  BodyBuilder builder(mend_unpaired_surrogates(body));
  auto value = builder.read(std::string_view(body.data(), body.size()));
  if (!value)
    return fail(std::string(value.error() == base::JsonRefusal::too_deep ? body_too_deep : invalid_body_json));
  return InvokePayload(std::move(*value));
}

}  // namespace quarn::shell::engine
