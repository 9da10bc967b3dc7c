#include "commands/command_table.h"
#include "commands/window/main_window.h"

namespace quarn::commands::window {

using namespace quarn::app;  // the rows' vocabulary
namespace {

const CommandRow rows[] = {
    // The page brings a prompt into view that a request made while the window was hidden opened (the
    // unsaved-changes prompt of a close): the same as a left click on the tray.
    {"show_main_window",
     [](const CommandCall& call) -> CommandAnswer {
       commands::window::show_main_window(*call.env.app);
       return no_value();
     }},
};

}  // namespace

std::span<const CommandRow> command_rows() { return rows; }

}  // namespace quarn::commands::window
