// The note commands' arguments as the app's command table reads them.
#include <gtest/gtest.h>

#include "support/notes_command_fixture.h"

namespace quarn::testing {
namespace {

// Missing keys and wrong types are reported with the argument and command named, each message
// checked from its start: a string "true" for a boolean and an integer for previousFilename are
// refused, and the refused writes leave no file. A valid write creates vault_t.md, and extra
// unknown keys are ignored by list_notes and archive_notes.
TEST_F(TableNoteCommands, ArgumentsAreReadAsTheTableSays) {
  EXPECT_EQ(error("read_note"),
            "invalid args `filename` for command `read_note`: command read_note missing required key filename");
  EXPECT_EQ(error("write_note", Json::parse(R"({"title":"t","content":"c","isEphemeral":"true"})"))
                .find("invalid args `isEphemeral`"),
            0u);
  EXPECT_EQ(error("write_note", Json::parse(R"({"title":"t","content":"c","isEphemeral":false,"previousFilename":5})"))
                .find("invalid args `previousFilename` for command `write_note`: invalid type: integer `5`"),
            0u);
  EXPECT_FALSE(fs::exists(notes_folder() / "vault_t.md"));
  EXPECT_EQ(ok("write_note", Json::parse(R"({"title":"t","content":"c","isEphemeral":false})"))["filename"],
            "vault_t.md");
  EXPECT_EQ(ok("list_notes", Json::parse(R"({"extra":1})")).size(), 1u);
  EXPECT_EQ(ok("archive_notes", Json::parse(R"({"extra":1})")), 0);
}

}  // namespace
}  // namespace quarn::testing
