/*
 * Maps four clipboard command names to handlers that read their arguments from the call, act on
 * the shared state's clipboard, history or filter flag, and turn the result into an answer.
 * command_rows exposes this static table to the command lookup.
 */
#include "clipboard/clipboard_copy.h"
#include "clipboard/clipboard_history.h"
#include "clipboard/filter_switch.h"
#include "commands/command_table.h"

namespace quarn::commands::clipboard {

using namespace quarn::app;  // the rows' vocabulary
namespace {

const CommandRow rows[] = {
    {"get_clipboard_history",
     [](const CommandCall& call) -> CommandAnswer {
       return quarn::clipboard::to_json(quarn::clipboard::get_clipboard_history(call.env.state->clip_history));
     }},
    {"copy_text_to_clipboard",
     [](const CommandCall& call) -> CommandAnswer {
       auto text = call.args.text("text");
       // A missing or mistyped argument ends the call with its error before the clipboard is
       // touched.
       if (!text) return fail(std::move(text.error()));
       return answer(quarn::clipboard::copy_text_to_clipboard(*call.env.state->clipboard, *text));
     }},
    {"get_clipboard_filter_enabled",
     [](const CommandCall& call) -> CommandAnswer {
       return AnswerJson(quarn::clipboard::get_clipboard_filter_enabled(call.env.state->clipboard_filter_enabled));
     }},
    {"set_clipboard_filter_enabled",
     [](const CommandCall& call) -> CommandAnswer {
       auto enabled = call.args.flag("enabled");
       if (!enabled) return fail(std::move(enabled.error()));
       quarn::clipboard::set_clipboard_filter_enabled(call.env.state->clipboard_filter_enabled, *enabled);
       // The new flag value is not echoed back; the call answers with no value.
       return no_value();
     }},
};

}  // namespace

std::span<const CommandRow> command_rows() { return rows; }

}  // namespace quarn::commands::clipboard
