// The note commands straight on their bodies, for where the app's command table does not build yet: the
// arguments are read as the table reads them for well-formed calls, which are all the store's tests make.
#include "filesystem/note_commands.h"
#include "support/note_calls.h"

namespace quarn::testing {

// Holds a copy of the data folder that every call uses.
struct NoteCalls::State {
  filesystem::DataFolder data;
};

NoteCalls::NoteCalls(const filesystem::DataFolder& data) : state_(std::make_unique<State>(State{data})) {}

NoteCalls::~NoteCalls() = default;

namespace {

// A failure becomes {false, the error as a JSON string}, so "oops" is answered as "\"oops\"". A
// success becomes {true, to_value's JSON dumped}.
template <class T>
NoteAnswer answer_of(const Result<T>& result, auto to_value) {
  if (!result) return {false, nlohmann::json(result.error()).dump()};
  return {true, to_value(*result).dump()};
}

}  // namespace

std::optional<NoteAnswer> NoteCalls::call(const std::string& command, const nlohmann::json& payload) {
  namespace notes = filesystem;
  const auto& data = state_->data;
  if (command == "list_notes") {
    return answer_of(notes::list_notes(data), [](const auto& listed) {
      auto array = nlohmann::ordered_json::array();
      for (const auto& note : listed) array.push_back(notes::to_json(note));
      return array;
    });
  }
  if (command == "write_note") {
    // A missing or null previousFilename means a new note, and is passed on as nullopt.
    const auto& previous = payload.value("previousFilename", nlohmann::json());
    return answer_of(notes::write_note(data, payload.at("title").get<std::string>(),
                                       payload.at("content").get<std::string>(), payload.at("isEphemeral").get<bool>(),
                                       previous.is_null() ? std::nullopt : std::optional(previous.get<std::string>())),
                     [](const auto& note) { return notes::to_json(note); });
  }
  const auto name = [&] { return payload.at("filename").get<std::string>(); };
  if (command == "read_note")
    return answer_of(notes::read_note(data, name()), [](const auto& text) { return nlohmann::json(text); });
  if (command == "delete_note") {
    auto deleted = notes::delete_note(data, name());
    // A successful delete answers with the JSON text "null".
    return deleted ? NoteAnswer{true, "null"} : NoteAnswer{false, nlohmann::json(deleted.error()).dump()};
  }
  if (command == "archive_notes") {
    return answer_of(notes::archive_stale_notes(data, notes::now_seconds()),
                     [](std::uint64_t moved) { return nlohmann::json(moved); });
  }
  // An unknown command answers nothing, leaving the caller to tell it apart from a failed call.
  return std::nullopt;
}

}  // namespace quarn::testing
