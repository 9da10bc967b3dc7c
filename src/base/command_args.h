#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/invoke_payload.h"
#include "base/result.h"
#include "base/secret_memory.h"

namespace quarn::base {

// Reads a command's named arguments from its payload, with the rejection texts the page receives.
class ArgReader {
 public:
  ArgReader(std::string_view command, const InvokePayload& payload) : command_(command), payload_(payload) {}

  [[nodiscard]] Result<std::string> text(std::string_view key) const;
  // A text argument taken straight into wiped storage, for passwords and secrets.
  [[nodiscard]] Result<base::SecretString> secret_text(std::string_view key) const;
  [[nodiscard]] Result<bool> flag(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] Result<std::uint64_t> index(std::string_view key) const;

  [[nodiscard]] std::string_view command() const { return command_; }

 private:
  // The member, nullptr when absent; or the rejection text for a bytes payload.
  [[nodiscard]] Result<const Json*> member(std::string_view key) const;
  [[nodiscard]] Result<const std::string*> string_member(std::string_view key) const;
  [[nodiscard]] std::string rejection(std::string_view key, std::string_view reason) const;
  [[nodiscard]] std::string missing(std::string_view key) const;

  std::string_view command_;
  const InvokePayload& payload_;
};

}  // namespace quarn::base
