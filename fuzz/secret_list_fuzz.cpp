// The plaintext secret list's reader; whatever it reads must write back and read again to the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vault/secret_list.h"

// Reads a list, writes every item back into one JSON array, and reads that array again. It aborts
// if the count or any item's name or value differs. The path is written but not compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto list = quarn::vault::json_parse_secret_list(std::span(data, size));
  if (!list) return 0;
  quarn::base::SecretBytes written;
  // write_secret_item emits one item, so the array brackets and the commas between items are added
  // here.
  written.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) written.push_back(',');
    const auto& item = (*list)[i];
    quarn::vault::write_secret_item(written, item.name.view(), item.path.view(), item.value.view());
  }
  written.push_back(']');
  auto again = quarn::vault::json_parse_secret_list(written.span());
  if (!again || again->size() != list->size()) std::abort();
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*again)[i].name.view() != (*list)[i].name.view() || (*again)[i].value.view() != (*list)[i].value.view())
      std::abort();
  }
  return 0;
}
