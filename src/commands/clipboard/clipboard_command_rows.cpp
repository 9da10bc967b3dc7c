#include "clipboard/clipboard_copy.h"
#include "clipboard/clipboard_history.h"
#include "clipboard/filter_switch.h"
#include "lib/command_table.h"

namespace quarn::lib {
namespace {

const CommandRow rows[] = {
    {"get_clipboard_history", [](const CommandCall& call) -> CommandAnswer {
       return clipboard::to_json(clipboard::get_clipboard_history(call.env.state->clip_history));
     }},
    {"copy_text_to_clipboard", [](const CommandCall& call) -> CommandAnswer {
       auto text = call.args.text("text");
       if (!text) return fail(std::move(text.error()));
       return answer(clipboard::copy_text_to_clipboard(*call.env.state->clipboard, *text));
     }},
    {"get_clipboard_filter_enabled", [](const CommandCall& call) -> CommandAnswer {
       return AnswerJson(clipboard::get_clipboard_filter_enabled(call.env.state->clipboard_filter_enabled));
     }},
    {"set_clipboard_filter_enabled", [](const CommandCall& call) -> CommandAnswer {
       auto enabled = call.args.flag("enabled");
       if (!enabled) return fail(std::move(enabled.error()));
       clipboard::set_clipboard_filter_enabled(call.env.state->clipboard_filter_enabled, *enabled);
       return no_value();
     }},
};

}  // namespace

std::span<const CommandRow> clipboard_command_rows() { return rows; }

}  // namespace quarn::lib
