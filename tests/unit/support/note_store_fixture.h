#pragma once

#include <optional>
#include <string>

#include "support/note_calls.h"
#include "support/note_command_helpers.h"
#include "support/notes_temp_folder.h"

namespace quarn::testing {

// A private data folder and its note commands, called by name as the page calls them, on every platform.
class NoteCalling : public NotesTempFolder {
 protected:
  void SetUp() override {
    NotesTempFolder::SetUp();
    calls_.emplace(data());
  }
  void TearDown() override {
    calls_.reset();
    NotesTempFolder::TearDown();
  }

  // The commands work on another data folder from now on.
  void use_data_folder(const filesystem::DataFolder& folder) { calls_.emplace(folder); }

  std::optional<NoteAnswer> call(const std::string& command, const nlohmann::json& payload) {
    return calls_->call(command, payload);
  }

 private:
  std::optional<NoteCalls> calls_;
};

using NoteCommands = NoteCommandHelpers<NoteCalling>;

}  // namespace quarn::testing
