// Our version-3 output read by a program of another make (the Linux build, where the script runs).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/vault_command_fixture.h"

namespace quarn {
namespace {

constexpr const char* password_json = R"({"password":"correct horse battery staple"})";
constexpr std::string_view password = "correct horse battery staple";

using VaultCommandsScript = testing::VaultCommandFixture;

// Our version-3 output, decrypted by the independent script.
TEST_F(VaultCommandsScript, TheIndependentScriptDecryptsOurVersion3File) {
  ASSERT_EQ(ok("initialize_vault", password_json), "null");
  ASSERT_EQ(ok("add_secret", R"({"name":"Ünï","path":"p","value":"line\nbreak \"q\" \u0001"})"), "null");
  auto script = testing::vector_fixture("").parent_path().parent_path() / "vault_vectors.py";
  std::string command = "/usr/bin/python3 '" + script.string() + "' decrypt '" + (folder / "vault.enc").string() +
                        "' '" + std::string(password) + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  ASSERT_EQ(::pclose(pipe), 0) << command;
  EXPECT_EQ(output, "[{\"name\":\"\xC3\x9Cn\xC3\xAF\",\"path\":\"p\",\"value\":\"line\\nbreak \\\"q\\\" \\u0001\"}]");
}

}  // namespace
}  // namespace quarn
