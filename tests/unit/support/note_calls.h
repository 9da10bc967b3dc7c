#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "filesystem/data_dir.h"

namespace quarn::testing {

struct NoteAnswer {
  bool ok = false;
  std::string json;  // the answer's value, or the error text as a JSON string
};

// Calls a note command by name with the page's arguments on a data folder and answers as the command channel
// does. Where the app's command table builds, through it (note_calls_dispatch.cpp); elsewhere straight to the
// note bodies (note_calls_direct.cpp in the Windows build). nullopt for an unknown name.
class NoteCalls {
 public:
  explicit NoteCalls(const filesystem::DataFolder& data);
  NoteCalls(const NoteCalls&) = delete;
  NoteCalls& operator=(const NoteCalls&) = delete;
  ~NoteCalls();

  std::optional<NoteAnswer> call(const std::string& command, const nlohmann::json& payload);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarn::testing
