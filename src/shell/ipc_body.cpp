/*
 * Turns the body of a page's command request into a payload. A raw body is copied as bytes and an
 * empty one becomes an empty object. Otherwise a first pass rewrites unpaired surrogate escapes in
 * the caller's buffer and notes which string tokens held them. A SAX parse then builds the value
 * on an explicit stack bounded by max_body_depth, turning the noted strings into binary values of
 * unpaired_surrogate_subtype. Both passes must count string tokens, keys included, in the same
 * order.
 */
#include "shell/ipc_body.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "shell/json_wipe.h"

namespace quarn::shell {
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
    // Outside strings only a quote matters; numbers and structure characters are stepped over.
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
        // Same length, so the offsets the parser sees stay as they were.
        std::copy(replacement.begin(), replacement.end(), body.begin() + static_cast<std::ptrdiff_t>(at));
        unpaired = true;
      }
      at += 6;
    }
    // Steps past the closing quote; a string left open at the end of the body is still counted.
    ++at;
    if (unpaired) marked.push_back(ordinal);
    ++ordinal;
  }
  return marked;
}

// Builds the value with a stack of its own (no recursion), refusing nesting past the bound.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedBuilder(std::vector<std::size_t> unpaired) : unpaired_(std::move(unpaired)) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override {
    if (!next_string_unpaired()) return add(Json(std::move(value)));
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    // The parser's text is zeroed, since it may hold a secret.
    wipe_bytes(value.data(), value.capacity());
    return add(Json::binary(std::move(bytes), unpaired_surrogate_subtype));
  }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& value) override {
    // A key uses up its ordinal so counts stay aligned, but keys always stay text, keeping U+FFFD.
    next_string_unpaired();
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Keeps an error already set, such as body_too_deep.
    if (error_.empty()) error_ = invalid_body_json;
    return false;
  }

  [[nodiscard]] Result<Json> take() {
    if (!error_.empty()) return fail(error_);
    return std::move(root_);
  }

 private:
  bool next_string_unpaired() {
    // The ordinals were pushed in rising order, so one cursor walks them.
    const bool unpaired = next_unpaired_ < unpaired_.size() && unpaired_[next_unpaired_] == strings_seen_;
    if (unpaired) ++next_unpaired_;
    ++strings_seen_;
    return unpaired;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  // Pointers in open_ stay valid because a container gains members only after each child opened in
  // it has closed.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& member = container[key_];
    // A repeated key overwrites, so its last value wins.
    member = std::move(value);
    return &member;
  }

  bool open(Json container) {
    // With a bound of N, the container opened at depth N+1 fails the parse.
    if (open_.size() >= max_body_depth) {
      error_ = body_too_deep;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
  std::vector<std::size_t> unpaired_;
  std::size_t next_unpaired_ = 0;
  std::size_t strings_seen_ = 0;
};

}  // namespace

Result<InvokePayload> read_ipc_body(std::span<char> body, bool raw) {
  if (raw) return InvokePayload(RawBytes{std::vector<std::uint8_t>(body.begin(), body.end())});
  // An empty body is an empty object, not a parse error.
  if (body.empty()) return InvokePayload(Json::object());
  BoundedBuilder builder(mend_unpaired_surrogates(body));
  // The outcome is read from the builder, not from sax_parse's return value.
  Json::sax_parse(body.begin(), body.end(), &builder);
  auto value = builder.take();
  if (!value) return fail(std::move(value.error()));
  return InvokePayload(std::move(*value));
}

}  // namespace quarn::shell
