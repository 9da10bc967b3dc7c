#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarn::testing {

// Calling note commands as the page does, on a fixture whose call(command, payload) answers {ok, json} or
// nullopt for an unknown name.
template <class Base>
class NoteCommandHelpers : public Base {
 protected:
  using Json = nlohmann::json;

  // The answer's value; fails the test when the call was rejected.
  nlohmann::ordered_json ok(const std::string& command, const Json& payload = Json::object()) {
    auto answer = this->call(command, payload);
    if (!answer) {
      ADD_FAILURE() << command << " unknown";
      return nullptr;
    }
    EXPECT_TRUE(answer->ok) << command << ": " << answer->json;
    return nlohmann::ordered_json::parse(answer->json);
  }

  // The rejection text; fails the test when the call succeeded.
  std::string error(const std::string& command, const Json& payload = Json::object()) {
    auto answer = this->call(command, payload);
    if (!answer) {
      ADD_FAILURE() << command << " unknown";
      return {};
    }
    EXPECT_FALSE(answer->ok) << command << " answered " << answer->json;
    const nlohmann::json value = nlohmann::json::parse(answer->json);
    return value.is_string() ? value.get<std::string>() : answer->json;
  }

  static Json note(const std::string& title, const std::string& content, bool is_ephemeral,
                   std::optional<std::string> previous = std::nullopt) {
    Json payload = {{"title", title}, {"content", content}, {"isEphemeral", is_ephemeral}};
    payload["previousFilename"] = previous ? Json(*previous) : Json(nullptr);
    return payload;
  }

  static Json named(const std::string& filename) { return {{"filename", filename}}; }
};

}  // namespace quarn::testing
