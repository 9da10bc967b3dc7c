#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/notes_temp_folder.h"

namespace quarn::testing {

// Note commands called through the dispatcher, on a private data folder.
class NoteCommands : public NotesTempFolderOn<CommandFixture> {
 protected:
  void SetUp() override {
    NotesTempFolderOn::SetUp();
    state().data_folder = data();
  }

  // The answer's value; fails the test when the call was rejected.
  nlohmann::ordered_json ok(const std::string& command, shell::InvokePayload payload = shell::Json::object()) {
    auto answer = call(command, std::move(payload));
    if (!answer) {
      ADD_FAILURE() << command << " unknown";
      return nullptr;
    }
    EXPECT_TRUE(answer->ok) << command << ": " << answer->json;
    return nlohmann::ordered_json::parse(answer->json);
  }

  // The rejection text; fails the test when the call succeeded.
  std::string error(const std::string& command, shell::InvokePayload payload = shell::Json::object()) {
    auto answer = call(command, std::move(payload));
    if (!answer) {
      ADD_FAILURE() << command << " unknown";
      return {};
    }
    EXPECT_FALSE(answer->ok) << command << " answered " << answer->json;
    auto value = nlohmann::json::parse(answer->json);
    return value.is_string() ? value.get<std::string>() : answer->json;
  }

  static shell::Json note(const std::string& title, const std::string& content, bool is_ephemeral,
                          std::optional<std::string> previous = std::nullopt) {
    shell::Json payload = {{"title", title}, {"content", content}, {"isEphemeral", is_ephemeral}};
    payload["previousFilename"] = previous ? shell::Json(*previous) : shell::Json(nullptr);
    return payload;
  }

  static shell::Json named(const std::string& filename) { return {{"filename", filename}}; }
};

}  // namespace quarn::testing
