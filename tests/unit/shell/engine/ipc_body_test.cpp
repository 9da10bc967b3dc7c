/*
 * Tests read_ipc_body, which turns a request body into an InvokePayload holding parsed Json, or
 * the untouched bytes when raw is set. The cases cover the nesting bound, agreement with the JSON
 * reader on what is accepted, the marking of strings that hold an unpaired surrogate, and the
 * wiping helpers wipe_payload and dump_wiped. Refusals are compared against the constants
 * body_too_deep and invalid_body_json.
 */
#include "shell/engine/ipc_body.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_wipe.h"
#include "support/json_nesting.h"

namespace quarn::shell::engine {
namespace {

// raw defaults to false, so bodies are parsed as JSON unless a case asks for bytes.
Result<InvokePayload> read(std::string body, bool raw = false) { return read_ipc_body(body, raw); }

using testing::nested;

// The innermost "{}" is itself a level, so max_body_depth - 1 object wrappers around it reach
// exactly the bound. A million unclosed brackets still report body_too_deep rather than invalid
// JSON, so depth is refused before the body's end is seen.
TEST(IpcBody, NestingUpToTheBoundIsReadAndDeeperIsRefused) {
  struct Case {
    std::string name;
    std::string body;
    bool read;
  };
  const Case cases[] = {
      {"arrays at the bound", nested(max_body_depth, "[", "1", "]"), true},
      {"objects at the bound", nested(max_body_depth - 1, "{\"a\":", "{}", "}"), true},
      {"arrays one past", nested(max_body_depth + 1, "[", "", "]"), false},
      {"objects one past", nested(max_body_depth, "{\"a\":", "{}", "}"), false},
      {"a million arrays", nested(1'000'000, "[", "", "]"), false},
      {"a million open arrays, never closed", std::string(1'000'000, '['), false},
      {"deep inside a wide array", "[1,2," + nested(max_body_depth, "[", "", "]") + "]", false},
  };
  for (const auto& c : cases) {
    auto payload = read(c.body);
    if (c.read) {
      EXPECT_TRUE(payload.has_value()) << c.name << ": " << payload.error();
    } else {
      ASSERT_FALSE(payload.has_value()) << c.name;
      EXPECT_EQ(payload.error(), body_too_deep) << c.name;
    }
  }
}

// 100,000 objects in one array stay two levels deep, showing that width is not bounded the way
// depth is.
TEST(IpcBody, WideAndOrdinaryBodiesReadAsTheJsonReaderReadsThem) {
  std::string wide = "[";
  for (int i = 0; i < 100'000; ++i) wide += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + "}";
  wide += "]";
  for (const std::string& body :
       {std::string(R"({"name":"a","n":-5,"u":18446744073709551615,"f":1.5,"t":true,"z":null})"),
        std::string(R"({"a":1,"a":2})"), std::string(R"("just text")"), wide}) {
    auto payload = read(body);
    ASSERT_TRUE(payload.has_value()) << body.substr(0, 60);
    EXPECT_EQ(std::get<Json>(*payload), Json::parse(body)) << body.substr(0, 60);
  }
  // An empty body reads as an empty object, while raw mode keeps even invalid JSON as its bytes.
  EXPECT_EQ(std::get<Json>(read("").value()), Json::object());
  EXPECT_EQ(std::get<RawBytes>(read("[[[", true).value()).bytes, (std::vector<std::uint8_t>{'[', '[', '['}));
  using namespace std::string_literals;
  // Refused: an unclosed object, a trailing comma, trailing text, an unterminated string, a
  // truncated literal, and a NUL followed by more text.
  for (const std::string& body : {"{"s, "[1,]"s, R"({"a":1} x)"s, R"("\ud800)"s, "nul"s, "{}\0{\"a\":1} x"s}) {
    auto payload = read(body);
    ASSERT_FALSE(payload.has_value()) << body;
    EXPECT_EQ(payload.error(), invalid_body_json) << body;
  }
}

// A string holding an unpaired surrogate is read as binary with unpaired_surrogate_subtype instead
// of text.
bool unpaired(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == unpaired_surrogate_subtype;
}

// Keys are not marked: an unpaired surrogate in a key becomes the three replacement-character
// bytes. A proper pair becomes its four-byte UTF-8 form, and an escaped backslash stays literal
// text.
TEST(IpcBody, OnlyTheStringsWithAnUnpairedSurrogateAreMarked) {
  auto payload = read(R"({"\ud800key":"plain","text":"a\ud800b","low":"\udc00x","pair":"\ud83d\ude00",)"
                      R"("escaped":"\\ud800","list":["\ud800",["ok"]],"end":"\udbff"})");
  ASSERT_TRUE(payload.has_value()) << payload.error();
  const auto& json = std::get<Json>(*payload);
  EXPECT_EQ(json.at("\xEF\xBF\xBDkey"), "plain");
  EXPECT_TRUE(unpaired(json.at("text")));
  EXPECT_TRUE(unpaired(json.at("low")));
  EXPECT_EQ(json.at("pair"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(json.at("escaped"), "\\ud800");
  EXPECT_TRUE(unpaired(json.at("list").at(0)));
  EXPECT_EQ(json.at("list").at(1), Json::array({"ok"}));
  EXPECT_TRUE(unpaired(json.at("end")));
}

TEST(IpcBody, WipedPayloadsAndAnswersKeepNoText) {
  auto payload = read(R"({"password":"correct horse battery staple","list":["hunter2",{"deep":"s3cret"}]})").value();
  auto& json = std::get<Json>(payload);
  // The buffer address and capacity are taken before wiping, so the check can read the old storage
  // afterwards.
  const std::string* password = &json.at("password").get_ref<const std::string&>();
  const char* storage = password->data();
  const std::size_t capacity = password->capacity();
  base::wipe_payload(payload);
  EXPECT_EQ(json.at("password"), "");
  EXPECT_EQ(json.at("list").at(0), "");
  EXPECT_EQ(json.at("list").at(1).at("deep"), "");
  // Wiping must also overwrite the old storage with zeros, across its full capacity.
  EXPECT_EQ(std::string(storage, capacity), std::string(capacity, '\0'));

  // ordered_json keeps b before a, and the replace handler turns the invalid byte into a
  // replacement character; dump_wiped must give the same text.
  nlohmann::ordered_json answer = {{"b", "x"}, {"a", std::string(1000, 'v')}, {"s", "\xff"}};
  EXPECT_EQ(base::dump_wiped(answer), answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The answer writer escapes ASCII texts itself; its text must stay the library's, byte for byte.
TEST(IpcBody, WipedAnswerTextIsTheLibrarysCompactText) {
  using Answer = nlohmann::ordered_json;
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  // The cases cover null, empty containers, integer limits, -0.0 and 1e300, every control byte,
  // invalid and truncated UTF-8, all 256 byte values, non-ASCII keys and binary.
  const Answer cases[] = {
      Answer(),
      true,
      Answer::array(),
      Answer::object(),
      {1, -2, 18446744073709551615ull, 0.1, 1e300, -0.0},
      "plain",
      "",
      controls + "\"\\/\x7f end",
      "caf\xc3\xa9 \xf0\x9f\x98\x80",
      "bad \xff\xfe byte \xc3",
      every_byte,
      {{"filename", "vault_a.md"}, {"content", "# A\n\tline \"q\"\r\n"}, {"last_modified", 1734000000000u}},
      {{"k\xc3\xa9y", "v"}, {"\"quoted\nkey\"", {{"nested", Answer::array({Answer::object(), "x"})}}}, {"\xff", 1}},
      Answer::binary({1, 2, 3}),
  };
  for (const auto& value : cases) {
    EXPECT_EQ(base::dump_wiped(value), value.dump(-1, ' ', false, Answer::error_handler_t::replace))
        << value.type_name();
  }
}

}  // namespace
}  // namespace quarn::shell::engine
