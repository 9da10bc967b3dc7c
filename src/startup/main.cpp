#include "startup/run.h"

namespace quarn {

// The process entry: the start-up routine and nothing else.
[[noreturn]] void program_entry() { startup::run(); }

}  // namespace quarn

int main() { quarn::program_entry(); }
