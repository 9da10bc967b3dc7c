// Which families the system lacks, asked of the real fontconfig with the system's own configuration and two aliases.

#include "shell/gtk/font_families.h"

#include <filesystem>
#include <fstream>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

// Under LeakSanitizer: fontconfig keeps some of what it allocates until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quarn::shell::gtk {
namespace {

namespace fs = std::filesystem;

TEST(FontFamilies, MissingAreTheFamiliesNoFontAndNoStrongAliasStandsFor) {
  const auto folder = fs::temp_directory_path() / ("quarn-fonts-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto file = folder / "fonts.conf";
  std::ofstream(file) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="same"><family>Quarn Strong Alias</family><prefer><family>Inter</family></prefer></alias>
  <alias><family>Quarn Weak Alias</family><prefer><family>Inter</family></prefer></alias>
</fontconfig>
)";
  FcConfig* previous = FcConfigReference(nullptr);
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  ASSERT_TRUE(FcConfigSetCurrent(config));
  FcConfigDestroy(config);

  struct Case {
    const char* family;
    bool missing;
  } cases[] = {
      // The setup installs it for the page.
      {"Inter", false},
      {"inter", false},
      {"JetBrains Mono", false},
      {"-apple-system", true},
      {"BlinkMacSystemFont", true},
      {"Quarn Absent Face", true},
      // The engine takes the font a strong alias names for the family; a weak one is only a fallback.
      {"Quarn Strong Alias", false},
      {"Quarn Weak Alias", true},
      // The engine's own stand-ins for each other, whatever is installed.
      {"Arial", false},
      {"Times New Roman", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(font_family_missing(c.family), c.missing) << c.family;

  FcConfigSetCurrent(previous);
  FcConfigDestroy(previous);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quarn::shell::gtk
