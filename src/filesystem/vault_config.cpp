/*
 * Reports whether the vault config file is present, either in a given folder or in the data
 * folder; stat follows links.
 */
#include "filesystem/vault_config.h"

#include <sys/stat.h>

#include "filesystem/data_dir.h"

namespace quarn::filesystem {

bool vault_config_exists(const std::filesystem::path& folder) {
  struct stat entry {};
  return ::stat((folder / vault_config_file_name).c_str(), &entry) == 0;
}

bool vault_config_exists() {
  auto folder = data_dir();
  return folder && vault_config_exists(*folder);
}

}  // namespace quarn::filesystem
