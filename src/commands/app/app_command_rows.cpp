#include "commands/app/app_info.h"
#include "commands/app/quit.h"
#include "commands/command_table.h"

namespace quarn::commands::app {

using namespace quarn::app;  // the rows' vocabulary
namespace {

const CommandRow rows[] = {
    {"get_summon_shortcut_label",
     [](const CommandCall& call) -> CommandAnswer {
       return AnswerJson(commands::app::get_summon_shortcut_label(call.env.state->summon_shortcut_unavailable.load()));
     }},
    {"get_app_version_info",
     [](const CommandCall&) -> CommandAnswer { return commands::app::to_json(commands::app::get_app_version_info()); }},
    {"confirm_quit",
     [](const CommandCall& call) -> CommandAnswer {
       commands::app::confirm_quit(*call.env.app, *call.env.state);
       return no_value();
     }},
};

}  // namespace

std::span<const CommandRow> command_rows() { return rows; }

}  // namespace quarn::commands::app
