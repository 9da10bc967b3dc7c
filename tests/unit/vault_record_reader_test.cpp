/*
 * Pins the exact acceptance rules and error texts of the vault config reader and the secret list
 * reader, and the byte output of their writers. Each table case goes through a reader and is
 * compared with one expected string, which is either the value read or the full error text. A
 * change in wording, line or column therefore fails the case. The nesting test wraps shared
 * nesting cases in a record and in a list item, and checks that both readers accept up to the
 * bound and refuse beyond it with a recursion-limit text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_nesting.h"
#include "support/test_files.h"
#include "vault/secret_list.h"
#include "vault/vault_config.h"

namespace quarn {
namespace {

using testing::bytes_of;

// One table row, used by both readers; each reader's result is first turned into a single string.
struct ReadCase {
  const char* input;
  const char* expected;  // the hash read, or the error text
};

// Columns count from 1 and point at the last character read. In the duplicate case the second
// key's closing quote sits at column 37, and the empty input reports column 0 because nothing was
// read. A one-element array also reads as the record, while an empty or longer array fails on
// length or on trailing characters.
TEST(VaultConfigReader, ReadingRulesAndTheirTexts) {
  const std::vector<ReadCase> cases = {
      {R"({"password_hash":"$x"})", "$x"},
      {" \t\r\n{\"password_hash\":\"$x\"}\n", "$x"},
      {R"({"a":[1,{"b":null}],"password_hash":"$\u0078","z":-1.5e3})", "$x"},
      {R"(["$x"])", "$x"},
      {R"({})", "missing field `password_hash` at line 1 column 2"},
      {R"({"password_hash":"$x","password_hash":"$y"})", "duplicate field `password_hash` at line 1 column 37"},
      {R"({"password_hash":"$x"}x)", "trailing characters at line 1 column 23"},
      {"[]", "invalid length 0, expected struct VaultConfig with 1 element at line 1 column 2"},
      {R"(["$x","$y"])", "trailing characters at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected struct VaultConfig at line 1 column 1"},
      {R"("$x")", "invalid type: string \"$x\", expected struct VaultConfig at line 1 column 4"},
      {R"({"password_hash":5})", "invalid type: integer `5`, expected a string at line 1 column 18"},
      {"{\n\"password_hash\":null}", "invalid type: null, expected a string at line 2 column 20"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"password_hash":"$x")", "EOF while parsing an object at line 1 column 21"},
      {R"({"password_hash":"$x",})", "trailing comma at line 1 column 23"},
      {R"({"password_hash" "$x"})", "expected `:` at line 1 column 18"},
      {R"({"password_hash":"\q"})", "invalid escape at line 1 column 20"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":tru})", "expected ident at line 1 column 9"},
      // Skipped values are read as strictly as the record.
      {R"({"a":[[],{},[{"b":[{}]}]],"password_hash":"$x"})", "$x"},
      {R"({"a":[1,{"b":null}])", "EOF while parsing an object at line 1 column 19"},
      {R"({"a":[1,{"b":null})", "EOF while parsing a list at line 1 column 18"},
      {R"({"a":[1,{1:2}],"password_hash":"$x"})", "key must be a string at line 1 column 10"},
      {R"({"a":{"b":1,},"password_hash":"$x"})", "trailing comma at line 1 column 13"},
      {R"({"a":[1 2],"password_hash":"$x"})", "expected `,` or `]` at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto config = vault::read_vault_config(c.input);
    // One string comparison covers both outcomes: a success with a different hash and an
    // unexpected error both fail, with the input shown.
    EXPECT_EQ(config ? config->password_hash : config.error(), c.expected) << c.input;
  }
}

// The record is written compactly, with no spaces around `:` or `,`, and the hash goes in as is.
TEST(VaultConfigWriter, WritesTheCompactRecord) {
  EXPECT_EQ(vault::write_vault_config({"$argon2id$v=19$m=19456,t=2,p=1$s$h"}),
            R"({"password_hash":"$argon2id$v=19$m=19456,t=2,p=1$s$h"})");
}

// Renders a read list as `(name|path|value)` per item, in order. An empty list gives the empty
// string and a failed read gives its error text.
std::string list_or_error(std::string_view plaintext) {
  auto list = vault::json_parse_secret_list(bytes_of(plaintext));
  if (!list) return list.error();
  std::string out;
  for (const auto& item : *list) {
    out += "(" + std::string(item.name.view()) + "|" + std::string(item.path.view()) + "|" +
           std::string(item.value.view()) + ")";
  }
  return out;
}

// The record and the secret list hold the shared nesting bound in the values they skip: the whole document up
// to it reads, one level more is refused, however deep it goes on.
TEST(RecordReaders, NestingUpToTheSharedBoundIsReadAndDeeperIsRefused) {
  // The argument counts the containers around the nested value: the record's one object here, and
  // an array plus an object in the list below.
  for (const auto& c : testing::nesting_cases(1)) {
    auto config = vault::read_vault_config(R"({"x":)" + c.value + R"(,"password_hash":"$x"})");
    if (c.within) {
      EXPECT_EQ(config ? config->password_hash : config.error(), "$x") << c.name;
    } else {
      ASSERT_FALSE(config) << c.name;
      EXPECT_TRUE(config.error().starts_with("recursion limit exceeded at line 1 column "))
          << c.name << ": " << config.error();
    }
  }
  for (const auto& c : testing::nesting_cases(2)) {
    auto list = list_or_error(R"([{"name":"a","path":"b","value":"c","x":)" + c.value + "}]");
    if (c.within) {
      EXPECT_EQ(list, "(a|b|c)") << c.name;
    } else {
      EXPECT_TRUE(list.starts_with("recursion limit exceeded at line 1 column ")) << c.name << ": " << list;
    }
  }
}

// Items may be objects with fields in any order and unknown fields skipped, or three-element
// arrays. Unlike the record reader's texts, these errors leave out the offending value: the string
// element `"sk-live-secret"` is reported only as `string`, so secret contents do not reach the
// message.
TEST(SecretListReader, ReadingRulesAndTheirTexts) {
  const std::vector<ReadCase> cases = {
      {" [ ] ", ""},
      {"[]\n", ""},
      {R"([{"value":"v","name":"n","path":"p"}])", "(n|p|v)"},
      {R"([{"name":" n ","path":"a/b","value":"","extra":{"k":[1,2]}}])", "( n |a/b|)"},
      {R"([["n","p","v"],{"name":"n2","path":"p2","value":"v2"}])", "(n|p|v)(n2|p2|v2)"},
      {R"([{"name":"\"q\"\n\u0001\ud83d\ude00","path":"p","value":"v"}])", "(\"q\"\n\x01\xF0\x9F\x98\x80|p|v)"},
      {R"([["n","p"]])", "invalid length 2, expected struct SecretItemWire with 3 elements at line 1 column 10"},
      {R"([["n","p","v","w"]])", "trailing characters at line 1 column 15"},
      {R"({"name":"n"})", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"path":"p"}])", "missing field `name` at line 1 column 13"},
      {R"([{"name":"n","path":"p"}])", "missing field `value` at line 1 column 24"},
      {R"([{"name":"n","name":"m"}])", "duplicate field `name` at line 1 column 19"},
      {R"([{"name":"n","path":"p","value":7}])", "invalid type: integer, expected a string at line 1 column 33"},
      {R"(["sk-live-secret"])", "invalid type: string, expected struct SecretItemWire at line 1 column 17"},
      {R"([{"name":"n","path":"p","value":"v"}] x)", "trailing characters at line 1 column 39"},
      {"[{\"name\":\"\xC3\x28\",\"path\":\"p\",\"value\":\"v\"}]", "invalid unicode code point at line 1 column 11"},
      {"[{\"name\":\"a\tb\",\"path\":\"p\",\"value\":\"v\"}]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {R"([{"name":"\ud800x","path":"p","value":"v"}])", "unexpected end of hex escape at line 1 column 17"},
      {R"([{"name":"n","path":"p","value":"v"},])", "trailing comma at line 1 column 38"},
      {"[", "EOF while parsing a list at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_or_error(c.input), c.expected) << c.input;
}

TEST(SecretListWriter, WritesEscapesByteForByte) {
  base::SecretBytes out;
  vault::write_secret_item(out, "a\"b\\c", "p/\x7f\xC3\xA9", "\b\t\n\f\r\x01\x1f");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()),
            "{\"name\":\"a\\\"b\\\\c\",\"path\":\"p/\x7f\xC3\xA9\",\"value\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\"}");
  // The size counts quotes and escapes: five characters, plus one byte for each of the two escaped
  // characters, plus two quotes, gives 9.
  EXPECT_EQ(vault::json_string_size("a\"b\\c"), 9u);
}

}  // namespace
}  // namespace quarn
