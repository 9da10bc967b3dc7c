// The shared list of names (protocol/protocol.json) against the core: its command table, the arguments each row
// reads, the records it answers with, the events it sends and the refusals the page tells apart. The page's
// types are generated from the same list, so a name written on one side only fails here or in its type check.
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "commands/app/quit.h"
#include "commands/command_table.h"
#include "support/notes_command_fixture.h"
#include "vault/unlock_rate_limiter.h"
#include "window/app_menu.h"

namespace quarn {
namespace {

// In the list's own order: arguments are read, and records answered, in it.
using Value = nlohmann::ordered_json;
using shell::Json;
using Names = std::set<std::string>;

Value protocol() {
  std::ifstream in(QUARN_PROTOCOL_FILE);
  EXPECT_TRUE(in) << "cannot read " << QUARN_PROTOCOL_FILE;
  return Value::parse(in, nullptr, false);
}

Names keys(const Value& object) {
  Names names;
  for (const auto& [name, _] : object.items()) names.insert(name);
  return names;
}

// "" when both sides hold the same names; else what each side holds alone.
std::string one_sided(const Names& listed, const Names& core) {
  std::string report;
  for (const auto& name : listed) {
    if (!core.contains(name)) report += "listed only: " + name + "\n";
  }
  for (const auto& name : core) {
    if (!listed.contains(name)) report += "in the core only: " + name + "\n";
  }
  return report;
}

Names command_table_names() {
  Names names;
  const std::array groups = {commands::app::command_rows(), commands::notes::command_rows(),
                             commands::vault::command_rows(), commands::clipboard::command_rows(),
                             commands::window::command_rows()};
  for (auto group : groups) {
    for (const auto& row : group) names.emplace(row.name);
  }
  return names;
}

// The JSON type an answer's member of this kind has.
bool has_kind(const Value& value, std::string kind) {
  if (kind.starts_with("optional ")) {
    if (value.is_null()) return true;
    kind = kind.substr(9);
  }
  if (kind == "text") return value.is_string();
  if (kind == "flag") return value.is_boolean();
  if (kind == "index") return value.is_number_unsigned();
  if (kind == "number") return value.is_number();
  if (kind == "null") return value.is_null();
  return false;
}

class ProtocolNames : public testing::TableNoteCommands {
 protected:
  Value list_ = protocol();

  // The listed record's fields in order, and whether the answer has exactly those with their kinds.
  void expect_record(const std::string& record, const Value& answer) {
    const auto& fields = list_["records"][record];
    std::vector<std::string> listed, answered;
    for (const auto& [field, _] : fields.items()) listed.push_back(field);
    for (const auto& [field, value] : answer.items()) {
      answered.push_back(field);
      if (fields.contains(field)) {
        EXPECT_TRUE(has_kind(value, fields[field].get<std::string>())) << record << "." << field << ": " << value;
      }
    }
    EXPECT_EQ(answered, listed) << record;
  }
};

TEST_F(ProtocolNames, EveryCommandOfTheTableIsListedAndEveryListedCommandHasARow) {
  ASSERT_TRUE(list_.is_object());
  EXPECT_EQ(one_sided(keys(list_["commands"]), command_table_names()), "");
  for (const auto& [name, _] : list_["facilities"].items()) {
    EXPECT_TRUE(name.starts_with("plugin:")) << name << " is listed as the framework's";
    EXPECT_EQ(commands::find_command(name), nullptr) << name << " is listed as the framework's but is a core command";
  }
}

// Each listed argument is read under its key, in the listed order, as its kind: with the ones before it valid
// and it of the wrong type, the call is refused naming it, before the body runs.
TEST_F(ProtocolNames, EveryCommandReadsItsListedArgumentsInOrder) {
  const std::map<std::string, std::pair<Json, Json>> valid_and_wrong = {
      {"text", {"x", 5}}, {"flag", {true, "true"}}, {"index", {0, -1}}, {"optional text", {nullptr, 5}}};
  for (const auto& [command, row] : list_["commands"].items()) {
    Json payload = Json::object();
    for (const auto& [key, kind] : row["args"].items()) {
      auto values = valid_and_wrong.find(kind.get<std::string>());
      ASSERT_NE(values, valid_and_wrong.end()) << command << "." << key << ": a command argument is " << kind;
      Json call_payload = payload;
      call_payload[key] = values->second.second;
      const auto refused = error(command, call_payload);
      EXPECT_TRUE(refused.starts_with(fmt::format("invalid args `{}` for command `{}`: ", key, command)))
          << command << "." << key << " (" << kind << "): " << refused;
      payload[key] = values->second.first;
    }
  }
}

TEST_F(ProtocolNames, TheRecordsCarryTheListedFields) {
  expect_record("NoteInfo", ok("write_note", note("Listed", "text", false)));
  expect_record("AppVersionInfo", ok("get_app_version_info"));
  if (auto history = state().clip_history.lock()) (**history).push("copied", false);
  const auto entries = ok("get_clipboard_history");
  ASSERT_EQ(entries.size(), 1u);
  expect_record("ClipboardEntry", entries[0]);
}

TEST_F(ProtocolNames, TheEventsTheCoreSendsAreTheListedOnes) {
  for (const auto& entry : window::app_menu_entries()) window::handle_menu_event(*app_, state(), entry.id);
  commands::app::request_app_quit(*app_, state());
  Names sent;
  for (const auto& [name, payload] : app_->events()) {
    sent.insert(name);
    EXPECT_EQ(Value::parse(payload), Value(nullptr)) << name;
    if (list_["events"].contains(name)) {
      EXPECT_EQ(list_["events"][name], "null") << name;
    }
  }
  EXPECT_EQ(one_sided(keys(list_["events"]), sent), "");
}

// Each refusal the page tells apart, as the core gives it; a listed kind without a way here to bring it about
// fails too.
TEST_F(ProtocolNames, TheRefusalsThePageTellsApartHaveTheListedTexts) {
  const std::map<std::string, std::function<std::string()>> provoke = {
      {"note-exists",
       [&] {
         ok("write_note", note("Twice", "first", false));
         return error("write_note", note("Twice", "second", false));
       }},
      {"vault-locked", [&] { return error("list_secret_metadata"); }},
      {"too-many-attempts",
       [&] {
         if (auto limiter = state().vault.limiter().lock()) {
           (**limiter).locked_until = vault::UnlockRateLimiter::Clock::now() + std::chrono::seconds(30);
         }
         return error("unlock_vault", Json{{"password", "not it"}});
       }},
  };
  for (const auto& [kind, refusal] : list_["refusals"].items()) {
    auto found = provoke.find(kind);
    ASSERT_NE(found, provoke.end()) << kind << " has no case here";
    const auto text = found->second();
    if (refusal.contains("starts")) {
      EXPECT_TRUE(text.starts_with(refusal["starts"].get<std::string>())) << kind << ": " << text;
    } else {
      EXPECT_EQ(text, refusal["is"].get<std::string>()) << kind;
    }
  }
}

}  // namespace
}  // namespace quarn
