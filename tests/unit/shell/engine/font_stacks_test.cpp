// Font stacks in a style sheet, served without the families the system lacks, and nothing else touched.

#include "shell/engine/font_stacks.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn::shell::engine {
namespace {

// The system of these cases has Inter, DejaVu Sans and JetBrains Mono; it lacks everything else it is asked about.
std::string served(std::string_view css, std::set<std::string>* asked = nullptr) {
  return without_lacking_families(css, [asked](std::string_view family) {
    if (asked) asked->emplace(family);
    static const std::set<std::string, std::less<>> installed = {"Inter", "DejaVu Sans", "JetBrains Mono"};
    return !installed.contains(family);
  });
}

TEST(FontStacks, StacksLoseTheFamiliesTheSystemLacks) {
  struct Case {
    const char* what;
    const char* css;
    const char* served;
  } cases[] = {
      {"the page's variables, as the bundler writes them",
       R"(:root{--font-sans:"Inter",-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,sans-serif;--font-mono:"JetBrains Mono",monospace})",
       R"(:root{--font-sans:"Inter",sans-serif;--font-mono:"JetBrains Mono",monospace})"},
      {"as written by hand, with spaces and single quotes",
       ":root {\n  --font-sans: 'Inter', -apple-system, 'Segoe UI', Roboto, sans-serif;\n  color: red;\n}",
       ":root {\n  --font-sans:'Inter',sans-serif;\n  color: red;\n}"},
      {"a font-family declaration, any case, the last one of its block",
       "body{FONT-FAMILY: Roboto, 'DejaVu Sans', serif}", "body{FONT-FAMILY:'DejaVu Sans',serif}"},
      {"an unquoted name of several words", "p{font-family:Segoe   UI,Inter,sans-serif}",
       "p{font-family:Inter,sans-serif}"},
      {"every name lacking: the generic family is left", "p{font-family:Roboto,\"Segoe UI\",monospace}",
       "p{font-family:monospace}"},
      {"generic families in the middle stay", "p{font-family:Roboto,system-ui,Helvetica Neue,sans-serif}",
       "p{font-family:system-ui,sans-serif}"},
      {"in a media rule, after a selector with a colon",
       "@media (min-width:1px){a:hover{font-family:Roboto,sans-serif}}",
       "@media (min-width:1px){a:hover{font-family:sans-serif}}"},
      {"beside a string and a data address with the marks a scanner could take for a declaration's end",
       R"(a::after{content:";}{"}b{background:url(data:x;a,b)}c{font-family:Roboto,serif})",
       R"(a::after{content:";}{"}b{background:url(data:x;a,b)}c{font-family:serif})"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.css), c.served) << c.what;
}

TEST(FontStacks, WhatIsNoStackIsLeftAsItIs) {
  const char* cases[] = {
      // A stack must end with a generic family: anything else may be no font at all.
      "p{--names:Roboto,Inter}",
      // Quoted generic names are family names, and the list does not end with a generic one.
      "p{font-family:Roboto,\"sans-serif\"}",
      "p{font-family:var(--font-sans)}",
      "p{font-family:Roboto,sans-serif!important}",
      "p{font:12px Roboto,sans-serif}",
      "p{font-family:'Rob\\6f to',sans-serif}",
      "p{font-family:Roboto /* the house font */,sans-serif}",
      "p{font-family:3D Sans,sans-serif}",
      "p{font-family:sans-serif}",
      "@import url('https://fonts.example/css?family=Roboto:wght@400;700&display=swap');",
      // Nothing lacking: not even the spacing changes.
      "p{font-family: 'Inter', sans-serif}",
      "",
      "p{font-family:Roboto,serif",
  };
  for (const char* css : cases) EXPECT_EQ(served(css), css) << css;
}

TEST(FontStacks, OnlyFamilyNamesAreAskedAbout) {
  std::set<std::string> asked;
  (void)served(R"(p{font-family:"Inter",Segoe  UI,system-ui,sans-serif;color:red}a:hover{x:y})", &asked);
  EXPECT_EQ(asked, (std::set<std::string>{"Inter", "Segoe UI"}));
}

}  // namespace
}  // namespace quarn::shell::engine
