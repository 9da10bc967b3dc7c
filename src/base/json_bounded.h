#pragma once

// The one nesting bound for JSON that comes from outside (the page's requests, the release manifest, the
// settings file, the vault's record and secret list), and the reader that holds nlohmann values to it. The
// library's value copy, comparison and writer recurse once per level, so a value deeper than this bound is
// never built: a 1 MiB text of brackets would otherwise end the process on its stack.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn::base {

// Deeper than any JSON of ours nests; each open array or object counts one level.
inline constexpr std::size_t max_json_depth = 256;
inline constexpr std::string_view json_too_deep = "nests deeper than 256 levels";

enum class JsonRefusal { not_json, too_deep };

// Builds the value with a stack of its own (the library's parser does not recurse either), refusing the first
// container past the bound. Readers that treat strings specially override `string` and `key` and hand the
// value on with `add`.
template <class BasicJson>
class BoundedJsonBuilder : public nlohmann::json_sax<BasicJson> {
  using Sax = nlohmann::json_sax<BasicJson>;

 public:
  bool null() override { return add(BasicJson(nullptr)); }
  bool boolean(bool value) override { return add(BasicJson(value)); }
  bool number_integer(typename Sax::number_integer_t value) override { return add(BasicJson(value)); }
  bool number_unsigned(typename Sax::number_unsigned_t value) override { return add(BasicJson(value)); }
  bool number_float(typename Sax::number_float_t value, const typename Sax::string_t&) override {
    return add(BasicJson(value));
  }
  bool string(typename Sax::string_t& value) override { return add(BasicJson(std::move(value))); }
  bool binary(typename Sax::binary_t& value) override { return add(BasicJson::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(BasicJson::object()); }
  bool key(typename Sax::string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(BasicJson::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (!refusal_) refusal_ = JsonRefusal::not_json;
    return false;
  }

  // Reads the whole text (white space may surround the value).
  [[nodiscard]] std::expected<BasicJson, JsonRefusal> read(std::string_view text) {
    // The library's reader takes a NUL byte for the end of the text, and would accept whatever follows it.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(JsonRefusal::not_json);
    BasicJson::sax_parse(text, this);
    if (refusal_) return std::unexpected(*refusal_);
    return std::move(root_);
  }

 protected:
  bool add(BasicJson value) {
    place(std::move(value));
    return true;
  }

 private:
  BasicJson* place(BasicJson value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    BasicJson& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    BasicJson& member = container[key_];
    member = std::move(value);
    return &member;
  }

  bool open(BasicJson container) {
    if (open_.size() >= max_json_depth) {
      refusal_ = JsonRefusal::too_deep;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  BasicJson root_;
  std::vector<BasicJson*> open_;
  typename Sax::string_t key_;
  std::optional<JsonRefusal> refusal_;
};

// A whole JSON text as a value no deeper than the bound.
template <class BasicJson>
[[nodiscard]] std::expected<BasicJson, JsonRefusal> parse_bounded_json(std::string_view text) {
  return BoundedJsonBuilder<BasicJson>().read(text);
}

}  // namespace quarn::base
