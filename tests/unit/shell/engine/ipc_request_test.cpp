/*
 * Tests read_ipc_request, which takes a request head as the engine describes it plus a body
 * reader, and answers one of three outcomes: an IpcCall with a command and a JSON or raw-byte
 * payload, an IpcPreflight, or an IpcRefusal with a fixed text. Each case starts from good_head
 * and changes one field, so a refusal can be tied to the part that differs. Body records whether
 * its reader ran, which lets the tests check that the head is judged before the body is touched. A
 * last test pins percent_decode's answers for good and broken escapes.
 */
#include "shell/engine/ipc_request.h"

#include <string>

#include <gtest/gtest.h>

#include "shell/engine/ipc_body.h"

namespace quarn::shell::engine {
namespace {

// The expected key handed to read_ipc_request; good_head carries the same value, so only cases
// that change head.key see a mismatch.
constexpr std::string_view key = "0123abcd";

// A request of the app's own page, as the engine describes it; each case changes one part.
IpcRequestHead good_head() {
  // uri and path are both checked: a case that breaks only the uri's host, or only drops the path,
  // is refused as an unknown path.
  return IpcRequestHead{
      .method = "POST",
      .uri = "ipc://localhost/list_notes",
      .path = "/list_notes",
      .origin = "tolvek://localhost",
      .key = key,
      .content_type = "application/json",
      .from_app_page = true,
  };
}

// text is what the reader hands back, and read turns true on the first call, so a test can tell
// whether read_ipc_request asked for the body at all.
struct Body {
  std::string text;
  bool read = false;
  IpcBodyReader reader() {
    // The lambda captures this, so the Body must outlive every call of the reader; each Body here
    // stays in scope until read_ipc_request has returned.
    return [this]() -> Result<std::span<char>> {
      read = true;
      // The span points into text itself, so what a read sees is the current content of text.
      return std::span<char>(text.data(), text.size());
    };
  }
};

TEST(IpcRequest, AGoodRequestCarriesItsCommandAndArguments) {
  Body body{R"({"name":"a","n":5})"};
  auto request = read_ipc_request(good_head(), key, body.reader());
  ASSERT_TRUE(std::holds_alternative<IpcCall>(request));
  const auto& call = std::get<IpcCall>(request);
  // The command is the path with its leading slash dropped: "/list_notes" gives "list_notes".
  EXPECT_EQ(call.command, "list_notes");
  EXPECT_EQ(std::get<Json>(call.payload), Json::parse(R"({"name":"a","n":5})"));

  // Framework commands arrive percent-escaped in the path: %3A and %7C decode to ':' and '|', so
  // "/plugin%3Aevent%7Clisten" becomes "plugin:event|listen".
  auto framework = good_head();
  framework.uri = "ipc://localhost/plugin%3Aevent%7Clisten";
  framework.path = "/plugin%3Aevent%7Clisten";
  Body empty;
  request = read_ipc_request(framework, key, empty.reader());
  ASSERT_TRUE(std::holds_alternative<IpcCall>(request));
  EXPECT_EQ(std::get<IpcCall>(request).command, "plugin:event|listen");
  // An empty body with the JSON content type yields an empty JSON object, not a refusal.
  EXPECT_EQ(std::get<Json>(std::get<IpcCall>(request).payload), Json::object());

  auto raw = good_head();
  // With octet-stream the body is not parsed: "[[[" is not valid JSON but comes through as the
  // three bytes '[', '[', '['.
  raw.content_type = "application/octet-stream";
  Body bytes{"[[["};
  request = read_ipc_request(raw, key, bytes.reader());
  ASSERT_TRUE(std::holds_alternative<IpcCall>(request));
  EXPECT_EQ(std::get<RawBytes>(std::get<IpcCall>(request).payload).bytes, (std::vector<std::uint8_t>{'[', '[', '['}));
}

TEST(IpcRequest, APreflightRunsNothingWhateverElseItLacks) {
  // Apart from the method, the head is left default-built, yet OPTIONS still yields a preflight
  // and the body reader never runs.
  IpcRequestHead head;
  head.method = "OPTIONS";
  Body body;
  EXPECT_TRUE(std::holds_alternative<IpcPreflight>(read_ipc_request(head, key, body.reader())));
  EXPECT_FALSE(body.read);
}

TEST(IpcRequest, RefusalsHaveTheirTextsAndTheBodyIsReadOnlyAfterTheHeadPassed) {
  constexpr std::string_view not_own = "IPC request refused: not from the app's own page";
  // Each Case holds a one-field change to good_head, the body to feed, the expected refusal text,
  // and whether the reader should have run.
  struct Case {
    std::string name;
    void (*change)(IpcRequestHead&);
    std::string body;
    std::string refusal;
    bool body_read;
  };
  // Any fault of page, origin or key gives the same not-own-page text; "0123" is refused although
  // it is a prefix of the key, so the key must match whole. Only the last two cases, bad JSON and
  // an oversized body, reach the reader.
  const Case cases[] = {
      {"another page", [](IpcRequestHead& h) { h.from_app_page = false; }, "", std::string(not_own), false},
      {"wrong origin", [](IpcRequestHead& h) { h.origin = "https://example.com"; }, "", std::string(not_own), false},
      {"no origin", [](IpcRequestHead& h) { h.origin.reset(); }, "", std::string(not_own), false},
      {"wrong key", [](IpcRequestHead& h) { h.key = "0123abce"; }, "", std::string(not_own), false},
      {"key prefix", [](IpcRequestHead& h) { h.key = "0123"; }, "", std::string(not_own), false},
      {"no key", [](IpcRequestHead& h) { h.key.reset(); }, "", std::string(not_own), false},
      {"wrong key before wrong method",
       [](IpcRequestHead& h) {
         // Both key and method are wrong, and the page refusal comes back, so the key is checked
         // before the method.
         h.key = "x";
         h.method = "GET";
       },
       "", std::string(not_own), false},
      {"GET", [](IpcRequestHead& h) { h.method = "GET"; }, "", "IPC requests must use POST", false},
      {"no method", [](IpcRequestHead& h) { h.method.reset(); }, "", "IPC requests must use POST", false},
      {"another host", [](IpcRequestHead& h) { h.uri = "ipc://elsewhere/list_notes"; }, "", "unknown IPC path", false},
      {"no address", [](IpcRequestHead& h) { h.uri.reset(); }, "", "unknown IPC path", false},
      {"no path", [](IpcRequestHead& h) { h.path.reset(); }, "", "unknown IPC path", false},
      {"empty path", [](IpcRequestHead& h) { h.path = "/"; }, "", "IPC request without a command", false},
      {"broken escape", [](IpcRequestHead& h) { h.path = "/list%2"; }, "", "IPC request without a command", false},
      {"escaped NUL", [](IpcRequestHead& h) { h.path = "/list%00"; }, "", "IPC request without a command", false},
      {"two segments", [](IpcRequestHead& h) { h.path = "/a/b"; }, "", "unknown IPC path", false},
      {"escaped slash", [](IpcRequestHead& h) { h.path = "/a%2Fb"; }, "", "unknown IPC path", false},
      {"bad JSON", [](IpcRequestHead&) {}, "{\"a\":", std::string(invalid_body_json), true},
      {"too large", [](IpcRequestHead&) {}, std::string(max_ipc_body + 1, ' '),
       "IPC request body is larger than 16777216 bytes", true},
  };
  // Each case gets a fresh head and Body, so a read flag from one case cannot carry into the next.
  for (const auto& c : cases) {
    auto head = good_head();
    c.change(head);
    Body body{c.body};
    auto request = read_ipc_request(head, key, body.reader());
    ASSERT_TRUE(std::holds_alternative<IpcRefusal>(request)) << c.name;
    EXPECT_EQ(std::get<IpcRefusal>(request).text, c.refusal) << c.name;
    EXPECT_EQ(body.read, c.body_read) << c.name;
  }

  // A failing reader yields a refusal whose text wraps the reader's error: "Connection reset"
  // becomes "failed to read the IPC request: Connection reset".
  const IpcBodyReader failing = []() -> Result<std::span<char>> { return fail("Connection reset"); };
  auto request = read_ipc_request(good_head(), key, failing);
  ASSERT_TRUE(std::holds_alternative<IpcRefusal>(request));
  EXPECT_EQ(std::get<IpcRefusal>(request).text, "failed to read the IPC request: Connection reset");
}

TEST(IpcRequest, PercentDecodingRefusesBrokenEscapes) {
  // Hex digits are taken in either case: "%3a" decodes like "%3A".
  EXPECT_EQ(percent_decode("plugin%3astore%7Cget"), "plugin:store|get");
  EXPECT_EQ(percent_decode("%41"), "A");
  // Escapes decode to raw bytes, so "%C3%A9" gives two bytes, not one code point.
  EXPECT_EQ(percent_decode("caf%C3%A9"), "caf\xc3\xa9");
  // Refused: a lone '%', a single hex digit, non-hex digits, and an escaped NUL byte.
  for (const char* broken : {"%", "%4", "a%zz", "%00", "%g1"})
    EXPECT_EQ(percent_decode(broken), std::nullopt) << broken;
}

}  // namespace
}  // namespace quarn::shell::engine
