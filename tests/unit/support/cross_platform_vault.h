#pragma once

// The vault that tests/vectors/fixtures/written-on-linux/ holds: written by the Linux build
// (tests/vectors/write_cross_platform_vault.cpp), opened by both builds' common suite.

#include <array>
#include <filesystem>
#include <string_view>

#include "support/test_files.h"

namespace quarn::testing {

inline constexpr std::string_view cross_platform_fixture = "written-on-linux";
// One file of that vault's folder.
inline std::filesystem::path cross_platform_file(std::string_view name) {
  return vector_fixture(cross_platform_fixture) / name;
}

inline constexpr std::string_view cross_platform_password = "Kennwort für beide Systeme ✓";

struct FixtureSecret {
  std::string_view name, path, value;
};
// In the vault's order; non-ASCII in every field, and the characters the stored form escapes.
inline constexpr std::array<FixtureSecret, 4> cross_platform_secrets = {{
    {"GitHub token", "work.api", "ghp_16C7e42F292c6912E7710c838347Ae178B4a"},
    {"Schlüssel für Straße", "home.privé", "wert-äöü-€"},
    {"ключ API", "проект", "значение \"в кавычках\"\nвторая строка"},
    {"絵文字 🔑", "emoji", "🔐 value\twith tab\\and \u0001 control"},
}};

}  // namespace quarn::testing
