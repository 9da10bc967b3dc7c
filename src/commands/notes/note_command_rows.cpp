/*
 * Binds the note commands to the filesystem note functions, all working on the shared state's data
 * folder. Each handler reads its arguments in order and returns the first failure; note_list turns
 * a listing into a JSON array of the notes' JSON forms.
 */
#include "commands/command_table.h"
#include "filesystem/note_commands.h"

namespace quarn::commands::notes {

using namespace quarn::app;  // the rows' vocabulary
namespace {

namespace notes = quarn::filesystem;

CommandAnswer note_list(Result<std::vector<notes::NoteInfo>> listed) {
  if (!listed) return fail(std::move(listed.error()));
  AnswerJson array = AnswerJson::array();
  // Reserving up front avoids regrowing the array while each note is appended.
  array.get_ref<AnswerJson::array_t&>().reserve(listed->size());
  // Each note is moved into its JSON form, since the listing is not used afterwards.
  for (auto& note : *listed) array.push_back(notes::to_json(std::move(note)));
  return array;
}

const CommandRow rows[] = {
    {"read_note",
     [](const CommandCall& call) -> CommandAnswer {
       auto filename = call.args.text("filename");
       if (!filename) return fail(std::move(filename.error()));
       return answer(notes::read_note(call.env.state->data_folder, *filename));
     }},
    {"list_notes",
     [](const CommandCall& call) -> CommandAnswer {
       return note_list(notes::list_notes(call.env.state->data_folder));
     }},
    {"write_note",
     [](const CommandCall& call) -> CommandAnswer {
       auto title = call.args.text("title");
       if (!title) return fail(std::move(title.error()));
       auto content = call.args.text("content");
       if (!content) return fail(std::move(content.error()));
       auto is_ephemeral = call.args.flag("isEphemeral");
       if (!is_ephemeral) return fail(std::move(is_ephemeral.error()));
       // previousFilename is the one argument read as optional; whatever it holds is passed to
       // write_note as it is.
       auto previous = call.args.optional_text("previousFilename");
       if (!previous) return fail(std::move(previous.error()));
       auto written = notes::write_note(call.env.state->data_folder, *title, *content, *is_ephemeral, *previous);
       if (!written) return fail(std::move(written.error()));
       // A successful write answers with the written note's JSON rather than a bare status.
       return notes::to_json(*written);
     }},
    {"delete_note",
     [](const CommandCall& call) -> CommandAnswer {
       auto filename = call.args.text("filename");
       if (!filename) return fail(std::move(filename.error()));
       return answer(notes::delete_note(call.env.state->data_folder, *filename));
     }},
    {"archive_notes",
     [](const CommandCall& call) -> CommandAnswer {
       // Staleness is judged against the current time taken here, so which notes get archived
       // depends on when the command runs.
       return answer(notes::archive_stale_notes(call.env.state->data_folder, notes::now_seconds()));
     }},
};

}  // namespace

std::span<const CommandRow> command_rows() { return rows; }

}  // namespace quarn::commands::notes
