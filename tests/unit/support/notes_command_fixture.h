#pragma once

#include "support/command_fixture.h"
#include "support/note_command_helpers.h"
#include "support/notes_temp_folder.h"

namespace quarn::testing {

// Note commands called through the app's dispatcher and command table, on a private data folder, with the
// rest of the app's state at hand.
class TableNoteCommands : public NoteCommandHelpers<NotesTempFolderOn<CommandFixture>> {
 protected:
  void SetUp() override {
    NotesTempFolderOn::SetUp();
    state().data_folder = data();
  }
};

}  // namespace quarn::testing
