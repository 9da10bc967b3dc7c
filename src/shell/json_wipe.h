#pragma once

// Zeroes the texts a JSON value holds before its memory goes back to the heap. Command payloads and answers
// carry passwords and secret values through the channel; nothing of them may stay behind in freed blocks.

#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "base/secret_memory.h"
#include "shell/interface.h"

namespace quarn::shell {

// The base's one wipe, under the names the channel's code reads.
inline void wipe_bytes(void* data, std::size_t size) { platform::wipe(data, size); }

// The whole capacity, the small-string buffer included, then empties it.
inline void wipe_text(std::string& text) { platform::wipe(text); }

// Every string and byte array in the value, visited with a stack of our own so no depth reaches the call stack.
// Object keys are argument names, not secrets, and cannot be changed in place.
template <class BasicJson>
void wipe_json(BasicJson& root) {
  std::vector<BasicJson*> pending{&root};
  while (!pending.empty()) {
    BasicJson* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      wipe_text(value->template get_ref<typename BasicJson::string_t&>());
    } else if (value->is_binary()) {
      auto& bytes = value->get_binary();
      wipe_bytes(bytes.data(), bytes.capacity());
    } else if (value->is_structured()) {
      for (auto& child : *value) pending.push_back(&child);
    }
  }
}

// Appends to a text whose old blocks are zeroed whenever it grows, so no partial copy stays behind.
class WipingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit WipingOutput(std::string& out) : out_(out) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* data, std::size_t size) override {
    if (out_.size() + size > out_.capacity()) {
      std::string larger;
      larger.reserve(std::max(out_.capacity() * 2, out_.size() + size));
      larger.append(out_);
      wipe_text(out_);
      out_.swap(larger);
    }
    out_.append(data, size);
  }

 private:
  std::string& out_;
};

// A little more than the value's compact text takes unless most of it needs escaping: sized once, a large answer
// (every note's text) is neither copied nor faulted in again as it grows.
template <class BasicJson>
std::size_t text_size_estimate(const BasicJson& root) {
  std::size_t bytes = 0;
  std::vector<const BasicJson*> pending{&root};
  while (!pending.empty()) {
    const BasicJson* value = pending.back();
    pending.pop_back();
    bytes += 24;
    if (value->is_string()) {
      bytes += value->template get_ref<const typename BasicJson::string_t&>().size();
    } else if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        bytes += it.key().size();
        pending.push_back(&it.value());
      }
    } else if (value->is_array()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
  return bytes + bytes / 16;
}

// Compact JSON text of the value (invalid UTF-8 replaced), written without leaving copies of its texts in
// freed blocks or in the writer's own buffer.
template <class BasicJson>
std::string dump_wiped(const BasicJson& value) {
  using Writer = nlohmann::detail::serializer<BasicJson>;
  std::string out;
  out.reserve(text_size_estimate(value));
  alignas(Writer) unsigned char storage[sizeof(Writer)];
  auto* writer = new (storage) Writer(std::make_shared<WipingOutput>(out), ' ', BasicJson::error_handler_t::replace);
  writer->dump(value, false, false, 0);
  writer->~Writer();
  wipe_bytes(storage, sizeof storage);
  return out;
}

inline void wipe_payload(InvokePayload& payload) {
  if (auto* json = std::get_if<Json>(&payload)) {
    wipe_json(*json);
  } else {
    auto& bytes = std::get<RawBytes>(payload).bytes;
    wipe_bytes(bytes.data(), bytes.capacity());
  }
}

}  // namespace quarn::shell
