/*
 * Reads JSON documents of string-valued records, either one record or a list of them, straight
 * from bytes into SecretString fields, so that the fields' own texts are never held in a general
 * JSON value. A record is either an object whose keys are matched against the shape's field names,
 * with unknown keys' values skipped over, or an array holding exactly the fields in order. Errors
 * carry the line and column of the byte they concern. A value of the wrong type is parsed just far
 * enough to be named, and the Quoting mode decides whether its content is quoted or only its kind
 * is given. Each public call builds one Reader, skips leading white space, reads, and then
 * requires nothing but white space after.
 */
#include "vault/record_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_bounded.h"
#include "base/json_describe.h"
#include "base/utf8.h"

namespace quarn::vault {
namespace {

// A value found where another was expected, and the offset its error is reported at.
struct Unexpected {
  std::string description;
  std::size_t offset;
};

class Reader {
 public:
  // The reader borrows the input, so the bytes must outlive it; the cursor starts at 0.
  Reader(std::span<const std::uint8_t> input, Quoting quoting) : input_(input), quoting_(quoting) {}

  void skip_ws() {
    while (pos_ < input_.size()) {
      std::uint8_t c = input_[pos_];
      // Only the four JSON white-space bytes are skipped.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  [[nodiscard]] bool at_end() const { return pos_ >= input_.size(); }
  [[nodiscard]] int peek() const { return at_end() ? -1 : input_[pos_]; }

  // The error of the byte at `offset` (its line and 1-based column), or of the end of the input.
  [[nodiscard]] std::unexpected<std::string> error_at(std::size_t offset, std::string_view text) const {
    std::size_t end = std::min(offset + 1, input_.size());
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (input_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return fail(fmt::format("{} at line {} column {}", text, line, column));
  }
  [[nodiscard]] std::unexpected<std::string> error_here(std::string_view text) const { return error_at(pos_, text); }

  Status read_string(base::SecretString& out) {
    // Callers call this only with the cursor on the quotation mark.
    ++pos_;  // the opening quotation mark
    for (;;) {
      if (at_end()) return error_here("EOF while parsing a string");
      std::uint8_t c = input_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\') {
        ++pos_;
        if (auto escaped = read_escape(out); !escaped) return escaped;
      } else if (c < 0x20) {
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
      } else {
        // A multi-byte sequence is validated as one code point, then its bytes are copied
        // unchanged; an invalid sequence stops the read at its first byte.
        auto decoded = base::decode_utf8(
            std::string_view(reinterpret_cast<const char*>(input_.data()) + pos_, input_.size() - pos_));
        if (!decoded) return error_here("invalid unicode code point");
        std::size_t length = decoded->length;
        for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(input_[pos_ + i]));
        pos_ += length;
      }
    }
  }

  // Parses the value at the cursor to name it in an "invalid type" error. Objects and arrays are named
  // without being read.
  Result<Unexpected> unexpected_value() {
    // Objects and arrays are named but not read, so the cursor stays on their opening byte, and
    // the error is reported there.
    int c = peek();
    if (c < 0) return error_here("EOF while parsing a value");
    if (c == '{')
      return Unexpected{quoting_ == Quoting::content ? base::describe_unexpected(nlohmann::json::object()) : "map",
                        pos_};
    if (c == '[')
      return Unexpected{quoting_ == Quoting::content ? base::describe_unexpected(nlohmann::json::array()) : "sequence",
                        pos_};
    auto value = scalar();
    if (!value) return fail(std::move(value.error()));
    // pos_ - 1 is the scalar's last byte, where the error is reported.
    if (quoting_ == Quoting::kind_only) return Unexpected{kind_of(*value), pos_ - 1};
    return Unexpected{base::describe_unexpected(*value), pos_ - 1};
  }

  // Skips one value of any shape with a stack of its own; `enclosing` containers are open around it already,
  // and no container may open past the shared JSON bound.
  Status skip_value(std::size_t enclosing) {
    // An explicit stack rather than recursion, so nesting depth costs heap memory and not
    // call-stack frames.
    std::vector<std::uint8_t> closers;  // the closing byte of each container opened here, innermost last
    for (;;) {
      const int c = peek();
      if (c == '{' || c == '[') {
        // `enclosing` plus the containers opened here may not reach the shared limit. With
        // enclosing at 2, for example, a record list can skip max_json_depth - 2 levels.
        if (enclosing + closers.size() >= base::max_json_depth) return error_here("recursion limit exceeded");
        const std::uint8_t close = c == '{' ? '}' : ']';
        ++pos_;
        skip_ws();
        // An empty container is consumed here and then treated as one finished value in the loop
        // below.
        if (peek() != close) {
          closers.push_back(close);
          if (auto start = element_start(close); !start) return start;
          continue;
        }
        ++pos_;
      } else if (c == '"') {
        base::SecretString scratch;
        if (auto read = read_string(scratch); !read) return read;
      } else if (auto value = scalar(); !value) {
        return fail(std::move(value.error()));
      }
      // One value is done: close what it ended, or go on to the next element.
      for (;;) {
        if (closers.empty()) return {};
        const std::uint8_t close = closers.back();
        auto end = close == '}' ? element_end(close, "EOF while parsing an object", "expected `,` or `}`")
                                : element_end(close, "EOF while parsing a list", "expected `,` or `]`");
        if (!end) return fail(std::move(end.error()));
        // false means a comma: the innermost container has another element, whose key, if any, is
        // read next.
        if (!*end) break;
        closers.pop_back();
      }
      if (auto start = element_start(closers.back()); !start) return start;
    }
  }

  // `depth`: the containers open once the record's own has opened (the record's and any around it).
  Status read_record(const StringRecordShape& shape, std::span<base::SecretString> out, std::size_t depth) {
    int c = peek();
    // Only the object form carries depth on, because only it can meet unknown values that have to
    // be skipped.
    if (c == '{') return read_record_object(shape, out, depth);
    if (c == '[') return read_record_array(shape, out);
    auto found = unexpected_value();
    if (!found) return fail(std::move(found.error()));
    // The error is reported at the wrong value's offset: the opening byte of a container, or the
    // last byte of a scalar.
    return error_at(found->offset, fmt::format("invalid type: {}, expected struct {}", found->description, shape.name));
  }

  // Only white space may follow the document's value.
  Status finish() {
    skip_ws();
    if (!at_end()) return error_here("trailing characters");
    return {};
  }

  Status read_record_list(const StringRecordShape& shape,
                          const std::function<void(std::span<base::SecretString>)>& take) {
    // Anything but an array is named in the error without being read as a record.
    if (peek() != '[') {
      auto found = unexpected_value();
      if (!found) return fail(std::move(found.error()));
      return error_at(found->offset, fmt::format("invalid type: {}, expected a sequence", found->description));
    }
    ++pos_;
    skip_ws();
    // An empty list succeeds without calling `take`.
    if (peek() == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      if (at_end()) return error_here("EOF while parsing a list");
      // Each record gets fresh fields, so `take` sees only that record's texts. Depth 2 counts the
      // list and the record.
      std::vector<base::SecretString> texts(shape.fields.size());
      if (auto record = read_record(shape, texts, 2); !record) return record;
      // `take` runs before the following separator is checked, so records already handed over stay
      // handed over when a later part of the list fails.
      take(texts);
      auto end = element_end(']', "EOF while parsing a list", "expected `,` or `]`");
      if (!end) return fail(std::move(end.error()));
      if (*end) return {};
    }
  }

 private:
  Status read_escape(base::SecretString& out) {
    if (at_end()) return error_here("EOF while parsing a string");
    char escaped = 0;
    // The eight single-character JSON escapes; any other byte after a backslash is an error.
    switch (input_[pos_]) {
      case '"': escaped = '"'; break;
      case '\\': escaped = '\\'; break;
      case '/': escaped = '/'; break;
      case 'b': escaped = '\b'; break;
      case 'f': escaped = '\f'; break;
      case 'n': escaped = '\n'; break;
      case 'r': escaped = '\r'; break;
      case 't': escaped = '\t'; break;
      case 'u': {
        ++pos_;
        auto code = read_unicode_escape();
        if (!code) return fail(std::move(code.error()));
        // The code point goes into the output as its UTF-8 bytes.
        base::encode_utf8(*code, [&](char byte) { out.push_back(byte); });
        return {};
      }
      default: return error_here("invalid escape");
    }
    out.push_back(escaped);
    ++pos_;
    return {};
  }

  Result<std::uint32_t> read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error_here("EOF while parsing a string");
      std::uint8_t c = input_[pos_];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10u;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10u;
      else
        return error_here("invalid escape");
      // Four hex digits build the value: "00e9" gives 0xE9.
      value = value * 16 + digit;
      ++pos_;
    }
    return value;
  }

  // After "\u": one code point, a surrogate pair counting as one.
  Result<char32_t> read_unicode_escape() {
    auto first = read_hex4();
    if (!first) return fail(std::move(first.error()));
    // A trailing (low) surrogate cannot come first; the error points at the escape's last hex
    // digit.
    if (*first >= 0xDC00 && *first <= 0xDFFF) return error_at(pos_ - 1, "lone leading surrogate in hex escape");
    // Anything outside the leading-surrogate range stands alone as one code point.
    if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
    if (pos_ + 2 > input_.size()) {
      pos_ = input_.size();
      return error_here("EOF while parsing a string");
    }
    if (input_[pos_] != '\\' || input_[pos_ + 1] != 'u') return error_here("unexpected end of hex escape");
    pos_ += 2;
    auto second = read_hex4();
    if (!second) return fail(std::move(second.error()));
    // The second half must be a trailing surrogate.
    if (*second < 0xDC00 || *second > 0xDFFF) return error_at(pos_ - 1, "lone leading surrogate in hex escape");
    return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
  }

  static std::string kind_of(const nlohmann::json& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::string: return "string";
      case nlohmann::json::value_t::boolean: return "boolean";
      case nlohmann::json::value_t::number_float: return "floating point";
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned: return "integer";
      // Only null is left to reach the default, since objects and arrays are named before scalar
      // is called.
      default: return "null";
    }
  }

  // A string, literal or number, consumed. Strings keep their content only when it is to be quoted.
  Result<nlohmann::json> scalar() {
    int c = peek();
    if (c == '"') {
      base::SecretString text;
      if (auto read = read_string(text); !read) return fail(std::move(read.error()));
      // With kind_only the text is read and then dropped, leaving an empty string that is named
      // only by its kind.
      if (quoting_ == Quoting::kind_only) return nlohmann::json("");
      return nlohmann::json(std::string(text.view()));
    }
    if (c == 't') return literal("true", nlohmann::json(true));
    if (c == 'f') return literal("false", nlohmann::json(false));
    if (c == 'n') return literal("null", nlohmann::json(nullptr));
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    if (c < 0) return error_here("EOF while parsing a value");
    return error_here("expected value");
  }

  Result<nlohmann::json> literal(std::string_view word, nlohmann::json value) {
    for (char expected : word) {
      if (at_end()) return error_here("EOF while parsing a value");
      if (input_[pos_] != static_cast<std::uint8_t>(expected)) return error_here("expected ident");
      ++pos_;
    }
    return value;
  }

  bool digit_here() const { return !at_end() && input_[pos_] >= '0' && input_[pos_] <= '9'; }
  void skip_digits() {
    while (digit_here()) ++pos_;
  }
  Status need_digit() {
    if (at_end()) return error_here("EOF while parsing a value");
    if (!digit_here()) return error_here("invalid number");
    return {};
  }

  Result<nlohmann::json> number() {
    std::size_t start = pos_;
    bool negative = peek() == '-';
    if (negative) ++pos_;
    if (auto digit = need_digit(); !digit) return fail(std::move(digit.error()));
    // A leading zero must stand alone: "0.5" and "0" pass, "01" is refused.
    if (input_[pos_] == '0') {
      ++pos_;
      if (digit_here()) return error_here("invalid number");
    } else {
      skip_digits();
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++pos_;
      if (auto digit = need_digit(); !digit) return fail(std::move(digit.error()));
      skip_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++pos_;
      // An exponent may carry a sign, but a digit must follow it.
      if (peek() == '+' || peek() == '-') ++pos_;
      if (auto digit = need_digit(); !digit) return fail(std::move(digit.error()));
      skip_digits();
    }
    std::string text(reinterpret_cast<const char*>(input_.data()) + start, pos_ - start);
    auto value = number_value(text, negative, integer);
    // The number's text is wiped, since it sits in an ordinary string and could hold a field's
    // content.
    base::wipe(text);
    return value;
  }

  Result<nlohmann::json> number_value(const std::string& text, bool negative, bool integer) const {
    // Integers go through from_chars, negatives as int64 and the rest as uint64. One out of range,
    // such as 18446744073709551616, falls through to strtod and becomes a double.
    if (integer) {
      if (negative) {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size()) return nlohmann::json(value);
      } else {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size()) return nlohmann::json(value);
      }
    }
    double value = std::strtod(text.c_str(), nullptr);
    // strtod gives ±HUGE_VAL on overflow, so "1e400" is refused; an underflow is accepted as a
    // small value or zero.
    if (value == HUGE_VAL || value == -HUGE_VAL) return error_at(pos_ - 1, "number out of range");
    return nlohmann::json(value);
  }

  // Before an element of a container being skipped: its key and colon when the container is an object.
  Status element_start(std::uint8_t close) {
    // Only objects have a key and colon before each element.
    const bool keyed = close == '}';
    if (at_end()) return error_here(keyed ? "EOF while parsing an object" : "EOF while parsing a list");
    if (!keyed) return {};
    if (peek() != '"') return error_here("key must be a string");
    base::SecretString key;
    if (auto read = read_string(key); !read) return read;
    return expect_colon();
  }

  // After an element of an array or object: true when `close` ends it, false after a comma with another
  // element to come.
  Result<bool> element_end(std::uint8_t close, std::string_view eof, std::string_view expected) {
    skip_ws();
    int c = peek();
    if (c == close) {
      ++pos_;
      return true;
    }
    if (c < 0) return error_here(eof);
    if (c != ',') return error_here(expected);
    ++pos_;
    skip_ws();
    // A comma must be followed by another element, so "[1,]" is refused at the bracket.
    if (peek() == close) return error_here("trailing comma");
    return false;
  }

  Status expect_colon() {
    skip_ws();
    if (at_end()) return error_here("EOF while parsing an object");
    if (peek() != ':') return error_here("expected `:`");
    ++pos_;
    skip_ws();
    return {};
  }

  Status read_field(base::SecretString& out) {
    if (peek() == '"') return read_string(out);
    auto found = unexpected_value();
    if (!found) return fail(std::move(found.error()));
    return error_at(found->offset, fmt::format("invalid type: {}, expected a string", found->description));
  }

  Status read_record_object(const StringRecordShape& shape, std::span<base::SecretString> out, std::size_t depth) {
    // One flag per shape field, used both to refuse duplicates and to find missing fields once the
    // object closes.
    std::vector<bool> seen(shape.fields.size(), false);
    ++pos_;
    skip_ws();
    bool closed = peek() == '}';
    if (closed) ++pos_;
    while (!closed) {
      if (at_end()) return error_here("EOF while parsing an object");
      if (peek() != '"') return error_here("key must be a string");
      base::SecretString key;
      if (auto read = read_string(key); !read) return read;
      auto field = std::find(shape.fields.begin(), shape.fields.end(), key.view());
      auto index = static_cast<std::size_t>(field - shape.fields.begin());
      // Duplicates are caught only among the shape's own fields, and the error points at the key's
      // closing quotation mark. Repeated unknown keys are simply skipped each time.
      if (field != shape.fields.end() && seen[index])
        return error_at(pos_ - 1, fmt::format("duplicate field `{}`", *field));
      if (auto colon = expect_colon(); !colon) return colon;
      if (field != shape.fields.end()) {
        if (auto value = read_field(out[index]); !value) return value;
        seen[index] = true;
      } else if (auto skipped = skip_value(depth); !skipped) {
        return skipped;
      }
      auto end = element_end('}', "EOF while parsing an object", "expected `,` or `}`");
      if (!end) return fail(std::move(end.error()));
      closed = *end;
    }
    // The closing brace's offset, where a missing field is reported.
    std::size_t close = pos_ - 1;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      // The first missing field in shape order is the one reported.
      if (!seen[i]) return error_at(close, fmt::format("missing field `{}`", shape.fields[i]));
    }
    return {};
  }

  Status read_record_array(const StringRecordShape& shape, std::span<base::SecretString> out) {
    ++pos_;
    std::size_t count = shape.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
      skip_ws();
      // From the second element on, a comma must come before each field.
      if (i > 0 && peek() == ',') {
        ++pos_;
        skip_ws();
        if (peek() == ']') return error_here("trailing comma");
      } else if (i > 0 && peek() >= 0 && peek() != ']') {
        return error_here("expected `,` or `]`");
      }
      if (at_end()) return error_here("EOF while parsing a list");
      // With three fields, ["a","b"] gives "invalid length 2, expected struct X with 3 elements".
      if (peek() == ']') {
        return error_here(fmt::format("invalid length {}, expected struct {} with {} element{}", i, shape.name, count,
                                      count == 1 ? "" : "s"));
      }
      if (auto value = read_field(out[i]); !value) return value;
    }
    skip_ws();
    int c = peek();
    if (c == ']') {
      ++pos_;
      return {};
    }
    if (c < 0) return error_here("EOF while parsing a list");
    if (c == ',') {
      ++pos_;
      skip_ws();
      if (peek() == ']') return error_here("trailing comma");
    }
    // Extra elements after the last field are reported as trailing characters, at the start of the
    // first extra element.
    return error_here("trailing characters");
  }

  std::span<const std::uint8_t> input_;
  Quoting quoting_;
  std::size_t pos_ = 0;
};

}  // namespace

Status read_record_document(std::span<const std::uint8_t> input, const StringRecordShape& shape, Quoting quoting,
                            std::span<base::SecretString> out) {
  Reader reader(input, quoting);
  reader.skip_ws();
  // Depth 1: the record's own container is the only one open.
  if (auto record = reader.read_record(shape, out, 1); !record) return record;
  return reader.finish();
}

Status read_record_list_document(std::span<const std::uint8_t> input, const StringRecordShape& shape, Quoting quoting,
                                 const std::function<void(std::span<base::SecretString>)>& take) {
  Reader reader(input, quoting);
  reader.skip_ws();
  // The list check runs before finish, so content after the closing bracket surfaces as "trailing
  // characters".
  if (auto list = reader.read_record_list(shape, take); !list) return list;
  return reader.finish();
}

}  // namespace quarn::vault
