#pragma once

// The vault that tests/vectors/fixtures/written-on-linux/ and written-on-windows/ hold: written by each build
// (tests/vectors/write_cross_platform_vault.cpp), opened by both builds' common suite.

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quarn::testing {

inline constexpr std::array<std::string_view, 2> cross_platform_fixtures = {"written-on-linux", "written-on-windows"};
inline constexpr std::string_view cross_platform_password = "Kennwort für beide Systeme ✓";

// A case's name for the fixture folder: its letters without the hyphens.
inline std::string writer_case_name(const ::testing::TestParamInfo<std::string_view>& info) {
  std::string name(info.param);
  std::erase(name, '-');
  return name;
}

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
