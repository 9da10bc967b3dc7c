#pragma once

// The vault that tests/vectors/fixtures/written-on-linux/ and written-on-windows/ hold: written by each build
// (tests/vectors/write_cross_platform_vault.cpp), opened by both builds' common suite.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace quarn::testing {

inline constexpr std::array<std::string_view, 2> cross_platform_fixtures = {"written-on-linux", "written-on-windows"};
// One file of the vault a build wrote, by the fixture folder of that build.
inline std::filesystem::path cross_platform_file(std::string_view writer, std::string_view name) {
  return vector_fixture(writer) / name;
}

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
