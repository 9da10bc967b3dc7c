#pragma once

// Zeroes the texts a JSON value holds before its memory goes back to the heap. Command payloads and answers
// carry passwords and secret values through the channel; nothing of them may stay behind in freed blocks.

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/invoke_payload.h"
#include "base/secret_memory.h"

namespace quarn::base {

// The base's one wipe, under the names the channel's code reads.
inline void wipe_bytes(void* data, std::size_t size) { base::wipe(data, size); }

// The whole capacity, the small-string buffer included, then empties it.
inline void wipe_text(std::string& text) { base::wipe(text); }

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

// Writes compact JSON text as nlohmann's serializer does, byte for byte. Texts of plain ASCII (every note's
// whole text in a listing) are escaped here in runs; anything else goes through the library's own writer.
template <class BasicJson>
class WipedJsonWriter {
  using Writer = nlohmann::detail::serializer<BasicJson>;
  using Text = typename BasicJson::string_t;

 public:
  explicit WipedJsonWriter(std::string& out) : output_(std::make_shared<WipingOutput>(out)) {
    writer_ = new (storage_) Writer(output_, ' ', BasicJson::error_handler_t::replace);
  }
  ~WipedJsonWriter() {
    writer_->~Writer();
    // The library's writer keeps the last piece it escaped in a buffer of its own.
    wipe_bytes(storage_, sizeof storage_);
  }
  WipedJsonWriter(const WipedJsonWriter&) = delete;
  WipedJsonWriter& operator=(const WipedJsonWriter&) = delete;

  void value(const BasicJson& value) {
    if (value.is_object()) {
      put('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!std::exchange(first, false)) put(',');
        key(it.key());
        put(':');
        this->value(it.value());
      }
      put('}');
    } else if (value.is_array()) {
      put('[');
      bool first = true;
      for (const auto& child : value) {
        if (!std::exchange(first, false)) put(',');
        this->value(child);
      }
      put(']');
    } else if (value.is_string() && plain_ascii(value.template get_ref<const Text&>())) {
      ascii_text(value.template get_ref<const Text&>());
    } else {
      writer_->dump(value, false, false, 0);
    }
  }

 private:
  static bool plain_ascii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
  }

  void put(char c) { output_->write_characters(&c, 1); }

  void key(const Text& name) {
    if (plain_ascii(name)) {
      ascii_text(name);
      return;
    }
    BasicJson copy = name;
    writer_->dump(copy, false, false, 0);
    wipe_text(copy.template get_ref<Text&>());
  }

  void ascii_text(std::string_view text) {
    put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      output_->write_characters(text.data() + run, i - run);
      run = i + 1;
      escape(c);
    }
    output_->write_characters(text.data() + run, text.size() - run);
    put('"');
  }

  void escape(unsigned char c) {
    char escaped[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t size = 2;
    switch (c) {
      case '"': escaped[1] = '"'; break;
      case '\\': escaped[1] = '\\'; break;
      case '\b': escaped[1] = 'b'; break;
      case '\t': escaped[1] = 't'; break;
      case '\n': escaped[1] = 'n'; break;
      case '\f': escaped[1] = 'f'; break;
      case '\r': escaped[1] = 'r'; break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        escaped[1] = 'u';
        escaped[2] = '0';
        escaped[3] = '0';
        escaped[4] = hex[c >> 4];
        escaped[5] = hex[c & 0xF];
        size = 6;
      }
    }
    output_->write_characters(escaped, size);
  }

  std::shared_ptr<WipingOutput> output_;
  alignas(Writer) unsigned char storage_[sizeof(Writer)];
  Writer* writer_ = nullptr;
};

// Compact JSON text of the value (invalid UTF-8 replaced), written without leaving copies of its texts in
// freed blocks or in the writer's own buffer.
template <class BasicJson>
std::string dump_wiped(const BasicJson& value) {
  std::string out;
  out.reserve(text_size_estimate(value));
  WipedJsonWriter<BasicJson>(out).value(value);
  return out;
}

inline void wipe_payload(InvokePayload& payload) {
  if (auto* json = std::get_if<Json>(&payload)) {
    wipe_json(*json);
  } else if (auto* raw = std::get_if<RawBytes>(&payload)) {
    wipe_bytes(raw->bytes.data(), raw->bytes.capacity());
  }
}

}  // namespace quarn::base
