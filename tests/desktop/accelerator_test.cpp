/*
 * Checks parse_accelerator against a table of menu texts. Each accepted text must become the
 * expected GTK accelerator string through gtk_accelerator_text, and each refused text must fail
 * with an error that quotes it.
 */
#include "shell/desktop/accelerator.h"

#include <gtest/gtest.h>

namespace quarn::shell::desktop {
namespace {

TEST(Accelerator, ReadsTheMenuTextsIntoGtkAccelerators) {
  struct Case {
    const char* text;
    const char* gtk;  // nullptr: refused
  } cases[] = {
      {"Ctrl+N", "<Primary>n"},
      {"Ctrl+Shift+N", "<Primary><Shift>n"},
      {"ctrl+shift+s", "<Primary><Shift>s"},
      {"Alt+F4", "<Alt>F4"},
      {"Alt+Space", "<Alt>space"},
      {"F1", "F1"},
      {"Ctrl+Shift+V", "<Primary><Shift>v"},
      {"Super+Enter", "<Super>Return"},
      {"Control+Home", "<Primary>Home"},
      {"Ctrl+1", "<Primary>1"},
      {"", nullptr},
      {"Ctrl+", nullptr},
      {"+N", nullptr},
      {"Ctrl++N", nullptr},
      {"Ctrl", nullptr},
      {"Hyper+N", nullptr},
      {"Ctrl+NoSuchKey", nullptr},
      {"N+Ctrl", nullptr},
      {"Ctrl+Shift", nullptr},
  };
  // The table accepts lowercase modifier names, the Control spelling and named keys such as Space
  // and Enter. It refuses an empty part, a modifier alone or placed last, an unknown modifier and
  // an unknown key.
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.gtk == nullptr) {
      ASSERT_FALSE(parsed) << c.text;
      // For example "Ctrl+" gives: invalid accelerator "Ctrl+".
      EXPECT_EQ(parsed.error(), std::string("invalid accelerator \"") + c.text + "\"");
    } else {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(gtk_accelerator_text(*parsed), c.gtk) << c.text;
    }
  }
}

}  // namespace
}  // namespace quarn::shell::desktop
